// The full guide through the real transport, against the sandbox's "xmltv.php".
#include "netlace/errors.hpp"
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/sandbox_suite.hpp"
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/epg_request.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vantry {
namespace {

using Programme = IPTVLiveStreamChannelEPGProgramme;

// Each test gets its own session; the sandbox server comes from the suite, and accounts point at
// its "iptv" service.
class XMLTVRequest : public testing_support::SandboxSuite {
 protected:
  // The optional path is appended to the service address, so a path such as "encoding-gzip/" or
  // "channels-4/days-2/seed-9/" picks how the sandbox serves the guide. The password holds an "&",
  // which a query carries intact only if it is encoded.
  static std::shared_ptr<const IPTVAccount> account(const std::string& path = "", const std::string& username = "guide") {
    return std::make_shared<IPTVAccountCredentials>(server->serviceURL("iptv") + path, username, "s3cret&pass");
  }
  // Sends the guide request for such an account and returns the decoded guide; any failure comes
  // back as an exception, which the failure test catches by type.
  IPTVLiveStreamsEPG fetch(const std::string& path = "") {
    return session.requestAndConstructSuccessOrThrow(IPTVAccountEPGRequest(account(path)));
  }

  netlace::Session session;
};

// Inspects the request alone, without sending it. The expected query lists password before
// username, and the request retries timeouts up to three times with no timeout or cache lifetime
// of its own.
TEST_F(XMLTVRequest, SendsTheGuideRequestOfTheAccount) {
  IPTVAccountEPGRequest request(std::make_shared<IPTVAccountCredentials>("http://host:8080", "u", "p"));
  auto prepared = request.url();
  EXPECT_EQ(prepared.url, "http://host:8080/xmltv.php?password=p&username=u");
  EXPECT_EQ(request.method(), netlace::NetworkMethod::GET);
  EXPECT_TRUE(request.retryOnTimeoutFailure());
  EXPECT_EQ(request.retryLimit(), 3);
  EXPECT_FALSE(request.timeoutLimit().has_value());
  EXPECT_FALSE(request.cacheType().lifetime.has_value());
  // The guide request paces with every other request of the account.
  EXPECT_EQ(request.rateLimiterType().limiter(), IPTVAccountInfoRequest(request.account()).rateLimiterType().limiter());
}

// The same sample must decode to an equal guide whether it comes plain, with a gzip encoding or as
// a gzip file, including non-ASCII titles and a description holding markup characters.
TEST_F(XMLTVRequest, ReadsTheSampleGuidePlainGzipEncodedAndAsAGzipFile) {
  const auto plain = fetch();
  ASSERT_EQ(plain.programmes.size(), 6u);
  const auto& first = plain.programmes.front();
  EXPECT_EQ(first.title, "Tagesschau – Nachrichten");
  EXPECT_EQ(first.channel, "daserste.de");
  EXPECT_EQ(first.description, "Wetter & Sport: Bayern gegen Köln <2:1> – \"live\" aus München.");
  // The first programme runs from 1706745540 to 1706748300, 2760 seconds or 46 minutes.
  EXPECT_EQ(timeIntervalSince1970(first.startDate), 1706745540);
  EXPECT_EQ(timeIntervalSince1970(first.stopDate), 1706748300);
  // A programme without a description decodes to an empty optional, not to an empty string.
  EXPECT_EQ(plain.programmes[1].description, std::nullopt);
  EXPECT_EQ(plain.programmes[2].description, "The latest news, sport & weather <live> from the UK.");
  EXPECT_EQ(plain.programmes[4].title, "NHKニュース7");

  // Comparing whole guides checks every programme at once.
  EXPECT_EQ(fetch("encoding-gzip/"), plain);
  EXPECT_EQ(fetch("file-gz/"), plain);
}

TEST_F(XMLTVRequest, AGeneratedGuideCoversEveryChannelWithoutGaps) {
  // 4 channels over 2 days: per channel, programmes follow each other from the first minute to the last.
  auto epg = fetch("channels-4/days-2/seed-9/encoding-gzip/");
  // Programmes are grouped per channel in the order they were decoded, so each group is checked in
  // guide order.
  std::map<std::string, std::vector<const Programme*>> byChannel;
  for (const auto& p : epg.programmes) byChannel[p.channel].push_back(&p);
  ASSERT_EQ(byChannel.size(), 4u);
  const double begin = 1704063600;  // 2024-01-01 00:00 +0100
  for (const auto& [channel, programmes] : byChannel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(timeIntervalSince1970(programmes.front()->startDate), begin);
    // Each channel must end exactly two days later, at 1704236400.
    EXPECT_EQ(timeIntervalSince1970(programmes.back()->stopDate), begin + 2 * 86400);
    // Each start must equal the previous stop, so neither a gap nor an overlap passes.
    for (std::size_t i = 1; i < programmes.size(); ++i)
      EXPECT_EQ(programmes[i]->startDate, programmes[i - 1]->stopDate);
  }
  // The same seed gives the same guide, another seed another one; the sandbox sends the compressed
  // guide it kept from the first answer the second time.
  EXPECT_EQ(fetch("channels-4/days-2/seed-9/"), epg);
  EXPECT_EQ(fetch("channels-4/days-2/seed-9/encoding-gzip/"), epg);
  // A different seed must change the guide, so the equalities above are not trivially true.
  EXPECT_NE(fetch("channels-4/days-2/seed-10/"), epg);
}

// Three failures, each expected as its own exception type: a malformed date, a guide declaring
// entities, and a refused login.
TEST_F(XMLTVRequest, FailuresReachTheCaller) {
  try {
    fetch("sample-bad-date/");
    ADD_FAILURE() << "a guide with a bad date was read";
  } catch (const EPGDecodingError& e) {
    // The decoding error names both the reason and where in the guide it was found.
    EXPECT_EQ(std::string(e.what()), "Date string does not conform to expected format");
    EXPECT_EQ(e.codingPath(), "programme[1].start");
  }
  try {
    fetch("sample-laughs/encoding-gzip/");
    ADD_FAILURE() << "a guide declaring entities was read";
  } catch (const netlace::ResponseDecodingError& e) {
    // Only the reason is checked, as a part of the message, which is printed when the check fails.
    EXPECT_NE(std::string(e.what()).find("entity declarations are not accepted"), std::string::npos) << e.what();
  }
  try {
    session.requestAndConstructSuccessOrThrow(
        IPTVAccountEPGRequest(std::make_shared<IPTVAccountCredentials>(server->serviceURL("iptv"), "", "")));
    ADD_FAILURE() << "a guide was read without credentials";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 401);
  }
}

// A channel set given to the request drops the programmes of every other channel; the sample keeps
// two programmes for the one asked channel.
TEST_F(XMLTVRequest, KeepsOnlyTheAskedChannelsWhileDownloading) {
  auto epg = session.requestAndConstructSuccessOrThrow(IPTVAccountEPGRequest(account(), IPTVGuideChannelSet{"bbc1.uk"}));
  ASSERT_EQ(epg.programmes.size(), 2u);
  EXPECT_EQ(epg.programmes[0].title, "Breakfast");
  EXPECT_EQ(epg.programmes[1].title, "Homes Under the Hammer");
  // The same through gzip, and the generated guide keeps exactly its asked channels.
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(IPTVAccountEPGRequest(account("encoding-gzip/"), IPTVGuideChannelSet{"bbc1.uk"})),
            epg);
  // Of forty generated channels only the two asked ones may appear, and the set equality also
  // requires both to appear.
  auto generated = session.requestAndConstructSuccessOrThrow(
      IPTVAccountEPGRequest(account("channels-40/days-1/"), IPTVGuideChannelSet{"ch00003.sandbox", "ch00031.sandbox"}));
  std::set<std::string> channels;
  for (const auto& p : generated.programmes) channels.insert(p.channel);
  EXPECT_EQ(channels, (std::set<std::string>{"ch00003.sandbox", "ch00031.sandbox"}));
}

// The offset, 3600 seconds as the last argument here, is added to both dates: 1706745540 becomes
// 1706749140, which is the unshifted stop.
TEST(IPTVLiveStreamChannelEPGProgramme, DatesWithOffsetMoveByTheServerTimeOffset) {
  Programme p("T", "c", std::nullopt, dateWithTimeIntervalSince1970(1706745540),
              dateWithTimeIntervalSince1970(1706749140));
  IPTVAccountInfo info("http://h:80", "u", "p", false, true, std::nullopt, 0, 1, "Europe/Berlin", 3600);
  EXPECT_EQ(timeIntervalSince1970(p.startDateWithOffset(info)), 1706745540 + 3600);
  EXPECT_EQ(timeIntervalSince1970(p.endDateWithOffset(info)), 1706749140 + 3600);
}

}  // namespace
}  // namespace vantry
