// Playback and catch-up addresses, and the filtered guide, against the sandbox's provider.
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/catalogue_requests.hpp"
#include "vantry/iptv/epg_index.hpp"
#include "vantry/iptv/epg_request.hpp"
#include "vantry/iptv/playback.hpp"

#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/sandbox_suite.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>

namespace vantry {
namespace {

// The fixture talks to the sandbox server that SandboxSuite provides.
class IPTVPlaybackSandboxTest : public testing_support::SandboxSuite {
 protected:
  // `options` is appended to the service address, so a segment such as "sample-now/" travels in
  // every address built from the account. A password other than "demo-pass" is answered with 401.
  static IPTVAccountCredentials login(std::string pass = "demo-pass", std::string options = "") {
    return IPTVAccountCredentials(server->serviceURL("iptv") + options, "demo", std::move(pass));
  }
  // The playback address fetched as a player would (the address is a plain text to it).
  static httplib::Result fetch(const IPTVPlaybackAddress& address) {
    // The address must begin with the server's root. Only the rest (path and query) is sent, and
    // the failure message prints the masked form.
    const std::string root = server->rootURL();
    EXPECT_EQ(address.url().rfind(root, 0), 0u) << address;
    httplib::Client client(root);
    return client.Get(address.url().substr(root.size()).c_str());
  }
  // Looks the channel up in the live list fetched when the fixture was built.
  const IPTVAPIBasicLiveStream& channel(std::int64_t id) {
    auto it = std::find_if(live.begin(), live.end(), [&](const auto& s) { return s.streamId() == id; });
    EXPECT_NE(it, live.end());
    return *it;
  }

  netlace::Session session;
  // Fetched again for each test, because each test builds its own fixture; the call throws if the
  // request fails.
  std::vector<IPTVAPIBasicLiveStream> live = session.requestAndConstructSuccessOrThrow(
      IPTVAccountBasicLiveStreamsRequest(std::make_shared<IPTVAccountCredentials>(login())));
};

TEST_F(IPTVPlaybackSandboxTest, EveryPlaybackAddressAnswersWithItsKindOfBody) {
  struct Case {
    IPTVPlaybackAddress address;
    int status;
    const char* contentType;
  };
  const auto account = login();
  // Each case pairs an address with the status and Content-Type the sandbox answers. A film asked
  // for in a container it is not stored in, an unknown stream and a wrong password are refused.
  const Case cases[] = {
      {liveStreamAddress(account, 1001), 200, "video/mp2t"},
      {liveStreamAddress(account, 1001, IPTVLiveStreamFormat::m3u8), 200, "application/vnd.apple.mpegurl"},
      {videoAddress(account, 2001, IPTVAPIVideoExtension::mkv), 200, "video/x-matroska"},
      {episodeAddress(account, 4003, IPTVAPIVideoExtension::mp4), 200, "video/mp4"},
      {videoAddress(account, 2001, IPTVAPIVideoExtension::mp4), 404, nullptr},  // not its container
      {liveStreamAddress(account, 9999), 404, nullptr},
      {liveStreamAddress(login("wrong"), 1001), 401, nullptr},
      // The address carries the account's option segments like every other request.
      {liveStreamAddress(login("demo-pass", "sample-now/"), 1005), 200, "video/mp2t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.description());
    auto res = fetch(c.address);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // Only successful cases name a content type, and only they are expected to carry a body.
    if (c.contentType) {
      EXPECT_EQ(res->get_header_value("Content-Type"), c.contentType);
      EXPECT_FALSE(res->body.empty());
    }
  }
  EXPECT_EQ(static_cast<unsigned char>(fetch(liveStreamAddress(account, 1001))->body.at(0)), 0x47u);  // TS sync byte
}

TEST_F(IPTVPlaybackSandboxTest, CatchupAddressesReachTheArchiveAtTheInstantAskedFor) {
  const auto account = login();
  const auto info = session.requestAndConstructSuccessOrThrow(
      IPTVAccountInfoRequest(std::make_shared<IPTVAccountCredentials>(account)));
  ASSERT_EQ(info.timezone, "Europe/London");
  // The start is minute-aligned and 45 minutes back, so a 30-minute catch-up ends 15 minutes
  // before now, inside the archive. The added 17 seconds must vanish from the written start.
  const double startSeconds = std::floor(timeIntervalSince1970(now()) / 60) * 60 - 45 * 60;
  const Date start = dateWithTimeIntervalSince1970(startSeconds + 17);  // seconds are dropped
  // Both layouts must reach the same archive instant.
  for (auto form : {IPTVCatchupForm::path, IPTVCatchupForm::query}) {
    auto catchup = catchupAddress(account, channel(1001), start, 30, info, form);
    SCOPED_TRACE(catchup.address.description());
    auto res = fetch(catchup.address);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    // The provider read the start, written in its own zone, as the same instant.
    EXPECT_EQ(res->get_header_value("X-Sandbox-Start-UTC"), utcText(dateWithTimeIntervalSince1970(startSeconds)));
  }
  // A channel without an archive is refused before anything is sent.
  EXPECT_THROW(catchupAddress(account, channel(1002), start, 30, info), IPTVCatchupError);
}

TEST_F(IPTVPlaybackSandboxTest, NowAndNextFromTheGuideOfTheLiveList) {
  // "sample-now/" is passed as an option segment on the account address.
  auto account = std::make_shared<IPTVAccountCredentials>(login("demo-pass", "sample-now/"));
  auto channels = guideChannels(live);
  EXPECT_TRUE(channels.contains("bbc1.uk"));
  // bbc2.uk is dropped from the filter to show that a channel the guide serves is skipped when it
  // is not asked for.
  channels.erase("bbc2.uk");
  IPTVGuideIndex index(session.requestAndConstructSuccessOrThrow(IPTVAccountEPGRequest(account, channels)));
  EXPECT_FALSE(index.hasChannel("bbc2.uk"));  // served, but not asked for
  const Date present = now();
  for (const auto& id : channels) {
    auto answer = index.nowAndNext(id, present);
    ASSERT_NE(answer.now, nullptr) << id;
    ASSERT_NE(answer.next, nullptr) << id;
    EXPECT_LE(answer.now->startDate, present);
    EXPECT_GT(answer.now->stopDate, present);
    // The next programme starts exactly when the current one stops.
    EXPECT_EQ(answer.next->startDate, answer.now->stopDate);
  }
}

}  // namespace
}  // namespace vantry
