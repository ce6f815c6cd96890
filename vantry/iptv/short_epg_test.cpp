/*
 * Tests reading the short guide: decoding, timestamp units, the account offset, the ways one bad
 * programme fails the guide, and the request's query and limiter.
 */
#include "vantry/iptv/account_info.hpp"
#include "vantry/iptv/short_epg.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using baseworks::JSONDictionary;

// A valid programme. The start time is seconds given as text and the stop time is a number in
// milliseconds, and the entries in changes replace those of the same key.
JSONDictionary entry(JSONDictionary changes = {}) {
  JSONDictionary e{{"id", "1"},
                   {"title", "TmFjaHJpY2h0ZW4="},  // "Nachrichten"
                   {"description", "w4RyZ2VyIMO8YmVyIEdyw7zDn2U="},  // "Ärger über Grüße"
                   {"channel_id", "das.erste.de"},
                   {"start_timestamp", "1700000000"},
                   {"stop_timestamp", 1700001800000}};
  return baseworks::operator+(e, changes);
}

TEST(ShortEPGTest, ReadsProgrammes) {
  IPTVLiveStreamsEPG guide(JSONDictionary{{"epg_listings", {entry(), entry({{"title", "SGV1dGU="}})}}});
  ASSERT_EQ(guide.programmes.size(), 2u);
  const auto& p = guide.programmes[0];
  EXPECT_EQ(p.title, "Nachrichten");
  EXPECT_EQ(p.description, "Ärger über Grüße");
  EXPECT_EQ(p.channel, "das.erste.de");
  EXPECT_EQ(p.startDate, dateWithTimeIntervalSince1970(1700000000));  // seconds
  EXPECT_EQ(p.stopDate, dateWithTimeIntervalSince1970(1700001800));   // milliseconds
  EXPECT_EQ(guide.programmes[1].title, "Heute");

  IPTVAccountInfo account("http://h:1", "u", "p", false, true, std::nullopt, 0, 1, "UTC", 3600);
  // The account's offset of 3600 is added to the start time: 1700000000 + 3600 = 1700003600.
  EXPECT_EQ(p.startDateWithOffset(account), dateWithTimeIntervalSince1970(1700003600));

  // An empty listing array is a guide with no programmes, not an error.
  EXPECT_TRUE(IPTVLiveStreamsEPG(JSONDictionary{{"epg_listings", boost::json::array{}}}).programmes.empty());
}

// Each case names the key the error must report. A bad second programme fails the guide even after
// a good first one.
TEST(ShortEPGTest, OneBadProgrammeFailsTheGuide) {
  struct Case {
    JSONDictionary json;
    std::string key;
  } cases[] = {
      {{}, "epg_listings"},
      {{{"epg_listings", {{"title", "x"}}}}, "epg_listings"},
      {{{"epg_listings", {entry(), entry({{"title", "not base64!"}})}}}, "title"},
      {{{"epg_listings", {entry({{"title", ""}})}}}, "title"},
      {{{"epg_listings", {entry({{"title", "wA=="}})}}}, "title"},  // a lone 0xC0 byte is not UTF-8
      {{{"epg_listings", {entry({{"description", nullptr}})}}}, "description"},
      {{{"epg_listings", {entry({{"channel_id", ""}})}}}, "channel_id"},
      {{{"epg_listings", {entry({{"start_timestamp", "soon"}})}}}, "start_timestamp"},
  };
  for (const auto& c : cases) {
    try {
      IPTVLiveStreamsEPG guide(c.json);
      ADD_FAILURE() << "built a guide despite a bad " << c.key;
    } catch (const baseworks::MissingKeyError& e) {
      EXPECT_EQ(e.key(), c.key);
    }
  }
  // A listing element that is not an object fails with InvalidValueError rather than a missing
  // key.
  EXPECT_THROW(IPTVLiveStreamsEPG(JSONDictionary{{"epg_listings", {entry(), 5}}}), baseworks::InvalidValueError);
}

TEST(ShortEPGTest, Request) {
  auto acc = std::make_shared<IPTVAccountCredentials>("http://tv.example", "u", "p");
  IPTVAccountLiveStreamEPGRequest request(77, acc);
  // The query holds the credentials followed by the action and the stream id.
  EXPECT_EQ(request.urlParameters(),
            (netlace::Parameters{{"username", "u"}, {"password", "p"}, {"action", "get_short_epg"}, {"stream_id", "77"}}));
  auto prepared = request.url();
  EXPECT_FALSE(prepared.retryOnTimeoutFailure);
  EXPECT_FALSE(prepared.cacheLifetime);
  // The guide request uses the same limiter as any other request of the same account.
  EXPECT_EQ(request.rateLimiterType().limiter(), IPTVAccountInfoRequest(acc).rateLimiterType().limiter());
}

}  // namespace
}  // namespace vantry
