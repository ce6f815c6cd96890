// The IPTV client against the sandbox's provider, over real loopback HTTP.
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/catalogue_requests.hpp"
#include "vantry/iptv/short_epg.hpp"

#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/sandbox_suite.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantry {
namespace {

// Each login builds credentials against the sandbox's IPTV service address; send throws on any
// failure instead of returning an error.
class IPTVSandboxTest : public testing_support::SandboxSuite {
 protected:
  std::shared_ptr<const IPTVAccount> login(std::string user = "demo", std::string pass = "demo-pass") {
    return std::make_shared<IPTVAccountCredentials>(server->serviceURL("iptv"), user, pass);
  }
  template <class R>
  auto send(const R& request) {
    return session.requestAndConstructSuccessOrThrow(request);
  }

  netlace::Session session;
};

TEST_F(IPTVSandboxTest, AccountInformation) {
  auto info = send(IPTVAccountInfoRequest(login()));
  // The account information reports the server's root address, not the service path used to log
  // in.
  EXPECT_EQ(info.url, "http://127.0.0.1:" + std::to_string(server->port()));
  EXPECT_EQ(info.username, "demo");
  EXPECT_TRUE(info.isActive);
  EXPECT_FALSE(info.isTrial);
  EXPECT_EQ(info.maximumConnections, 2);
  EXPECT_EQ(info.timezone, "Europe/London");

  auto trial = send(IPTVAccountInfoRequest(login("trial", "trial-pass")));
  EXPECT_TRUE(trial.isTrial);
  // A trial account can be inactive: the test expects the trial flag set while the account is not
  // active.
  EXPECT_FALSE(trial.isActive);  // "Expired" and an expiry in the past
}

// Three ways a wrong login fails, and none of the error messages may contain the password,
// although the password travels in the query.
TEST_F(IPTVSandboxTest, WrongCredentialsFailWithoutShowingThePassword) {
  try {
    send(IPTVAccountInfoRequest(login("demo", "wrong-secret")));
    FAIL() << "accepted a wrong password";
  } catch (const baseworks::MissingKeyError& e) {
    // The refusal lacks "server_info", so reading it as account information fails on that key.
    EXPECT_EQ(e.key(), "server_info");
  }
  try {
    send(IPTVAccountBasicLiveStreamsRequest(login("demo", "wrong-secret")));
    FAIL() << "a refusal read as a list";
  } catch (const netlace::ObjectConstructionError& e) {
    EXPECT_EQ(std::string(e.what()).find("wrong-secret"), std::string::npos);
  }
  // An address under the server that is not the IPTV service, so the request ends in a 404.
  auto elsewhere = std::make_shared<IPTVAccountCredentials>(server->rootURL() + "/nowhere/", "demo", "wrong-secret");
  try {
    send(IPTVAccountInfoRequest(elsewhere));
    FAIL() << "a 404 read as account information";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 404);
    EXPECT_EQ(std::string(e.what()).find("wrong-secret"), std::string::npos);
  }
}

TEST_F(IPTVSandboxTest, CatalogueListsDropBrokenEntries) {
  auto live = send(IPTVAccountBasicLiveStreamsRequest(login()));
  ASSERT_EQ(live.size(), 12u);
  EXPECT_EQ(live[0].name(), "BBC One");
  EXPECT_EQ(live[0].info().quality(), Quality::fhd);
  EXPECT_EQ(live[3].name(), "Sky Sport Bundesliga 1");
  EXPECT_EQ(live[3].info().tokens(), (std::vector<std::string>{"HEVC", "5.1"}));
  EXPECT_EQ(live[9].info().originalName(), "Wednesday Movies SD");
  // Stream 1014 is one of the broken entries the list drops.
  EXPECT_TRUE(std::none_of(live.begin(), live.end(), [](const auto& s) { return s.streamId() == 1014; }));

  auto videos = send(IPTVAccountBasicVideosRequest(login()));
  ASSERT_EQ(videos.size(), 4u);
  EXPECT_EQ(videos[1].tmdbID, 27205);
  EXPECT_EQ(videos[2].tmdbID, 346648);
  // A video with no TMDB ID is read as absent rather than as an error.
  EXPECT_FALSE(videos[3].tmdbID);

  auto series = send(IPTVAccountBasicSeriesRequest(login()));
  ASSERT_EQ(series.size(), 3u);
  EXPECT_EQ(series[1].lastModified, 1682942400);

  using Type = IPTVAccountVideoCategoriesRequest::CategoriesType;
  EXPECT_EQ(send(IPTVAccountVideoCategoriesRequest(Type::live, login())).size(), 4u);
  EXPECT_EQ(send(IPTVAccountVideoCategoriesRequest(Type::videos, login())).size(), 2u);
  EXPECT_EQ(send(IPTVAccountVideoCategoriesRequest(Type::series, login())),
            (std::vector<IPTVAPIMediaCategory>{{20, "Series | Drama"}, {21, "Series | Comedy"}}));
}

TEST_F(IPTVSandboxTest, Details) {
  EXPECT_EQ(send(IPTVAccountVideoDetailsRequest(2002, login())),
            IPTVAPIVideo(2002, "Inception", 10, IPTVAPIVideoExtension::mp4, 27205, std::nullopt));
  // An unknown video id fails on a missing key instead of giving an empty video.
  EXPECT_THROW(send(IPTVAccountVideoDetailsRequest(999, login())), baseworks::MissingKeyError);

  auto bb = send(IPTVAccountSeriesDetailsRequest(3001, login()));
  EXPECT_EQ(bb.tmdbID, 1396);
  EXPECT_EQ(bb.airYear, 2008);
  EXPECT_EQ(bb.seasons(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(bb.seasonEpisodes.at(1).size(), 3u);  // the one without a number is dropped
  EXPECT_EQ(bb.seasonEpisodes.at(2).size(), 1u);  // and the webm one

  auto office = send(IPTVAccountSeriesDetailsRequest(3002, login()));
  EXPECT_EQ(office.seasons(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(office.seasonEpisodes.at(2).size(), 2u);
  EXPECT_EQ(office.airYear, 2005);
}

TEST_F(IPTVSandboxTest, ShortGuide) {
  auto guide = send(IPTVAccountLiveStreamEPGRequest(1005, login()));
  ASSERT_EQ(guide.programmes.size(), 3u);
  EXPECT_EQ(guide.programmes[0].title, "Tagesschau");
  EXPECT_EQ(guide.programmes[1].description, "Telenovela: Ärger im Fürstenhof – große Gefühle.");
  EXPECT_EQ(guide.programmes[1].channel, "daserste.de");
  // Consecutive programmes meet: the first one's stop time is the second one's start time.
  EXPECT_EQ(guide.programmes[0].stopDate, guide.programmes[1].startDate);
  // Stream 1003 has a guide with no programmes, which is read as an empty list and not as an
  // error.
  EXPECT_TRUE(send(IPTVAccountLiveStreamEPGRequest(1003, login())).programmes.empty());
}

}  // namespace
}  // namespace vantry
