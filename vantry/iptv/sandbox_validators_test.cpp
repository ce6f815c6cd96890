// The sandbox provider's validators, as a caching client sees them on the wire: ETag and
// Last-Modified on the catalogue lists and guides, and 304 for a client that holds the answer.
#include "sandbox/server.hpp"
#include "testing/sandbox_suite.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <set>

namespace {

// Each call opens a fresh client on the server root and prefixes "/iptv/" to the path.
class SandboxValidatorsTest : public testing_support::SandboxSuite {
 protected:
  static httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client(server->rootURL());
    return client.Get(("/iptv/" + path).c_str(), headers);
  }

};

const std::string login = "username=demo&password=demo-pass";

// The last entry gives the guide options as path segments. It is the same guide as the tenth
// entry, so the two share one tag.
const std::vector<std::string> cacheablePaths = {
    "player_api.php?" + login + "&action=get_live_streams",
    "player_api.php?" + login + "&action=get_vod_streams",
    "player_api.php?" + login + "&action=get_series",
    "player_api.php?" + login + "&action=get_live_categories",
    "player_api.php?" + login + "&action=get_vod_categories",
    "player_api.php?" + login + "&action=get_series_categories",
    "xmltv.php?" + login,
    "xmltv.php?" + login + "&encoding=gzip",
    "xmltv.php?" + login + "&file=gz",
    "xmltv.php?" + login + "&channels=20&days=1&seed=3",
    "xmltv.php?" + login + "&channels=20&days=1&seed=3&encoding=gzip",
    "channels-20/days-1/seed-3/xmltv.php?" + login,
};

TEST_F(SandboxValidatorsTest, ListsAndGuidesAnswerConditionalRequests) {
  std::set<std::string> tags;
  for (const auto& path : cacheablePaths) {
    SCOPED_TRACE(path);
    auto first = get(path);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    ASSERT_FALSE(first->body.empty());
    const std::string etag = first->get_header_value("ETag"), modified = first->get_header_value("Last-Modified");
    // 18 characters means 16 between the two quotes.
    ASSERT_EQ(etag.size(), 18u) << etag;  // a quoted digest
    EXPECT_EQ(etag.front(), '"');
    // An HTTP date ends in " GMT".
    EXPECT_EQ(modified.substr(modified.size() - 4), " GMT") << modified;
    tags.insert(etag);

    struct Ask {
      const char* what;
      httplib::Headers headers;
      int status;
    };
    // The tag is matched weakly, within a list, or as "*". A later date also counts as not
    // modified. If-None-Match decides whenever it is present, so another tag gives 200 even with a
    // matching date. A tag missing its opening quote does not match.
    const std::vector<Ask> asks = {
        {"the same tag", {{"If-None-Match", etag}}, 304},
        {"the tag, weakly", {{"If-None-Match", "W/" + etag}}, 304},
        {"the tag in a list", {{"If-None-Match", "\"other\", " + etag}}, 304},
        {"any tag", {{"If-None-Match", "*"}}, 304},
        {"the date", {{"If-Modified-Since", modified}}, 304},
        {"a later date", {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}, 304},
        {"another tag", {{"If-None-Match", "\"other\""}}, 200},
        {"another tag wins over the date", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}}, 200},
        {"an earlier date", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
        {"a malformed date", {{"If-Modified-Since", "yesterday"}}, 200},
        {"a malformed tag list", {{"If-None-Match", etag.substr(1)}}, 200},
    };
    for (const auto& ask : asks) {
      SCOPED_TRACE(ask.what);
      auto answer = get(path, ask.headers);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, ask.status);
      // A 304 carries the same validators as the full answer, so a cache can keep using them.
      EXPECT_EQ(answer->get_header_value("ETag"), etag);
      EXPECT_EQ(answer->get_header_value("Last-Modified"), modified);
      if (ask.status == 304) {
        EXPECT_TRUE(answer->body.empty());
        // A 304 has no body, so it names no encoding, even on the gzip paths.
        EXPECT_FALSE(answer->has_header("Content-Encoding"));
      } else {
        EXPECT_EQ(answer->body, first->body) << "a full answer is the same answer";
      }
    }
  }
  // Each representation has a tag of its own (the path-option guide is the query-option one).
  EXPECT_EQ(tags.size(), cacheablePaths.size() - 1);
}

// Only the seed differs, so the two guides differ, and the first guide's tag must not produce a
// 304.
TEST_F(SandboxValidatorsTest, AChangedGuideIsSentWhole) {
  auto small = get("xmltv.php?" + login + "&channels=20&days=1&seed=3");
  ASSERT_TRUE(small);
  // The tag of one guide does not stand for another.
  auto other = get("xmltv.php?" + login + "&channels=20&days=1&seed=4", {{"If-None-Match", small->get_header_value("ETag")}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  EXPECT_NE(other->body, small->body);
}

// Holding a valid tag does not bypass the login check. A wrong password gets the usual refusal
// body with status 200 and no tag, and a guide request with no credentials gets 401.
TEST_F(SandboxValidatorsTest, ATagDoesNotGetPastTheLogin) {
  auto list = get("player_api.php?" + login + "&action=get_live_streams");
  ASSERT_TRUE(list);
  const httplib::Headers holds = {{"If-None-Match", list->get_header_value("ETag")}};
  auto refused = get("player_api.php?username=demo&password=wrong&action=get_live_streams", holds);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 200);
  EXPECT_EQ(refused->body, R"({"user_info":{"auth":0}})");
  EXPECT_FALSE(refused->has_header("ETag"));
  auto guide = get("xmltv.php?" + login);
  ASSERT_TRUE(guide);
  auto anonymous = get("xmltv.php", {{"If-None-Match", guide->get_header_value("ETag")}});
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
}

}  // namespace
