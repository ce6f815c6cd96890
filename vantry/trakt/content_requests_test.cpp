/*
 * Tests the Trakt requests: built queries, full URLs and prepared settings, response parsing from
 * a data file and inline JSON, and live exchanges with a sandbox server and a bare loopback
 * server. TraktSandbox starts a server and rewrites the Trakt base address on its session, so
 * requests aimed at baseURL reach the local server. The limiter test relies on one process-wide
 * limiter, so it first sleeps past any slot left by earlier tests.
 */
#include "vantry/trakt/content_requests.hpp"

#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "testing/loopback_server.hpp"
#include "vantry/trakt/constants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <chrono>
#include <thread>

namespace vantry {
namespace {

using Content = TraktAPIContent;

// Wraps a static client key; most tests use the default, and the error and wire tests pass their
// own.
std::shared_ptr<const TraktAPIAuthProvider> key(std::string k = "client-key") {
  return std::make_shared<StaticTraktAPIKey>(std::move(k));
}

TEST(TraktQuery, ListingQueriesFollowContentPageAndPageSize) {
  struct Case {
    const char* name;
    netlace::Parameters actual;
    netlace::Parameters expected;
  };
  // Parameters are compared as whole maps, so a missing key and an extra key both fail.
  const Case cases[] = {
      {"list with both kinds and a page",
       TraktAPIContentListRequest(26885014, std::vector{Content::movies, Content::shows}, 2, 20, key()).urlParameters(),
       {{"limit", "20"}, {"type", "movies,shows"}, {"page", "2"}}},
      {"list without content or page", TraktAPIContentListRequest(7, std::nullopt, std::nullopt, 10, key()).urlParameters(),
       {{"limit", "10"}}},
      {"empty content still sends an empty type",
       TraktAPIContentListRequest(7, std::vector<Content>{}, std::nullopt, 10, key()).urlParameters(),
       {{"limit", "10"}, {"type", ""}}},
      {"generic: additional parameters win over the page size",
       TraktAPIContentGenericRequest("trending", netlace::Parameters{{"limit", "50"}, {"genres", "action"}},
                                     std::vector{Content::movies}, 3, 20, key())
           .urlParameters(),
       {{"limit", "50"}, {"type", "movies"}, {"page", "3"}, {"genres", "action"}}},
      {"generic without additional parameters",
       TraktAPIContentGenericRequest("popular", std::nullopt, std::nullopt, std::nullopt, 15, key()).urlParameters(),
       {{"limit", "15"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(TraktRequest, AddressesAndSettings) {
  const std::string base = "https://api.trakt.tv/";
  // The base ends in "/", so each request path is appended to it directly.
  EXPECT_EQ(TraktAPIConstants::baseURL(), base);
  struct Case {
    const char* name;
    std::string actual;
    std::string expected;
  };
  const Case cases[] = {
      {"list", TraktAPIContentListRequest(42, std::nullopt, std::nullopt, 10, key()).url().url, base + "lists/42/items?limit=10"},
      {"generic", TraktAPIContentGenericRequest("watched/weekly", std::nullopt, std::nullopt, std::nullopt, 5, key()).url().url,
       base + "movies/watched/weekly?limit=5"},
      {"film ratings", TraktAPIContentRatingsRequest(Content::movies, "tt0133093", key()).url().url,
       base + "movies/tt0133093/ratings?extended=all"},
      {"series ratings", TraktAPIContentRatingsRequest(Content::shows, "tt0944947", key()).url().url,
       base + "shows/tt0944947/ratings?extended=all"},
      // Outside text never adds a query, a fragment or a dot segment.
      {"id with query and fragment", TraktAPIContentRatingsRequest(Content::movies, "tt1?limit=1#x", key()).url().url,
       base + "movies/tt1%3Flimit=1%23x/ratings?extended=all"},
      {"id with slashes", TraktAPIContentRatingsRequest(Content::movies, "../../users/me", key()).url().url,
       base + "movies/..%2F..%2Fusers%2Fme/ratings?extended=all"},
      {"generic path climbing out", TraktAPIContentGenericRequest("../users/me", std::nullopt, std::nullopt, std::nullopt, 5, key()).url().url,
       base + "movies/%2E%2E/users/me?limit=5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

  // The prepared request sends the key and API version "2" as headers, uses GET with an empty body
  // and caches for 30 days, against one day for a list. It allows three retries, none on rate
  // limits or timeouts, and has no timeout limit.
  TraktAPIContentRatingsRequest ratings(Content::movies, "tt0133093", key("k-123"));
  netlace::PreparedRequest prepared = ratings.url();
  EXPECT_EQ(prepared.headers, (netlace::Headers{{"trakt-api-key", "k-123"}, {"trakt-api-version", "2"}}));
  EXPECT_EQ(prepared.method, netlace::NetworkMethod::GET);
  EXPECT_TRUE(prepared.body.empty());
  EXPECT_EQ(prepared.cacheLifetime, 2592000);
  EXPECT_EQ(prepared.retryLimit, 3);
  EXPECT_FALSE(prepared.retryOnRateLimitExceedFailure);
  EXPECT_FALSE(prepared.retryOnTimeoutFailure);
  EXPECT_FALSE(prepared.timeoutLimit);
  EXPECT_EQ(TraktAPIContentListRequest(1, std::nullopt, std::nullopt, 1, key()).url().cacheLifetime, 86400);

  // Every request shares one limiter of 0.5 s.
  auto limiter = std::dynamic_pointer_cast<netlace::TimedLimiter>(prepared.rateLimiter.limiter());
  ASSERT_TRUE(limiter);
  EXPECT_EQ(limiter->limit(), 0.5);
  // A different request returns the same limiter pointer, which shows that all requests share one
  // limiter.
  EXPECT_EQ(TraktAPIContentListRequest(1, std::nullopt, std::nullopt, 1, key()).url().rateLimiter.limiter(), limiter);
}

TEST(TraktRequest, KeyWithLineBreakIsRefusedWithoutShowingIt) {
  // The CR LF in the key would start a new header line. url() throws invalid_argument naming the
  // header but never echoing the key text.
  TraktAPIContentRatingsRequest request(Content::movies, "tt0133093", key("secret\r\nX-Injected: 1"));
  try {
    request.url();
    FAIL() << "expected an error";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("trakt-api-key"), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
  }
}

TEST(TraktModels, ListKeepsOnlyFilmsWithTMDBIdsInOrder) {
  auto body = baseworks::parse(testing_support::readSourceFile("vantry/trakt/testdata/list_items.json"));
  auto items = TraktAPIContentListRequest::constructResponse(body);
  std::vector<std::int64_t> ids;
  for (const auto& item : items) ids.push_back(item.tmdbMovieID());
  // The series, the null id, the missing ids and the non-object are dropped; "27205" is read leniently.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{603, 27205, 329865}));

  EXPECT_THROW(TraktAPIContentListRequest::constructResponse(baseworks::parse(R"({"movie":{}})")),
               netlace::ObjectConstructionError);

  // Listings such as "movies/popular" send bare film objects; a list item of another kind is not one.
  auto bare = TraktAPIContentGenericRequest::constructResponse(baseworks::parse(R"([
      {"title":"Inception","year":2010,"ids":{"trakt":16662,"slug":"inception-2010","imdb":"tt1375666","tmdb":27205}},
      {"title":"No TMDB id","year":2011,"ids":{"trakt":1,"tmdb":null}},
      {"type":"show","ids":{"trakt":2,"tmdb":1399}},
      {"watchers":40,"movie":{"title":"The Matrix","ids":{"tmdb":603}}}])"));
  ids.clear();
  for (const auto& item : bare) ids.push_back(item.tmdbMovieID());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{27205, 603}));
  // The ratings request builds a single object, so an array body throws ObjectConstructionError.
  EXPECT_THROW(TraktAPIContentRatingsRequest::constructResponse(baseworks::parse("[]")), netlace::ObjectConstructionError);
}

TEST(TraktModels, RatingsFillWhatIsPresent) {
  struct Case {
    const char* name;
    const char* body;
    TraktAPIContentRatingsResponse expected;
  };
  TraktAPIContentRatingsResponse full;
  full.metascore = 73;
  full.imdbRating = 8.7;
  full.imdbVotes = 2100000;
  // Rotten Tomatoes scores arrive as integers and are stored as doubles, so 83 compares equal to
  // 83.0.
  full.rottenTomatoes = 83;
  full.rottenTomatoesUserRating = 85;
  full.traktRating = 8.5;
  full.traktVotes = 61234;
  TraktAPIContentRatingsResponse noMetascore = full;
  noMetascore.metascore.reset();
  // In the odd-kinds body, a metascore given as text is not a dictionary and is skipped. Null imdb
  // votes and a "n/a" Trakt rating stay empty.
  TraktAPIContentRatingsResponse odd;
  odd.imdbRating = 7;      // a whole number still reads as a rating
  odd.traktVotes = 12;     // numeric text read leniently
  const Case cases[] = {
      {"full",
       R"({"metascore":{"rating":73},"imdb":{"rating":8.7,"votes":2100000},"rotten_tomatoes":{"rating":83,"user_rating":85},
           "trakt":{"rating":8.5,"votes":61234,"distribution":{"10":1}}})",
       full},
      {"no metascore",
       R"({"imdb":{"rating":8.7,"votes":2100000},"rotten_tomatoes":{"rating":83,"user_rating":85},"trakt":{"rating":8.5,"votes":61234}})",
       noMetascore},
      {"odd kinds", R"({"metascore":"73%","imdb":{"rating":7,"votes":null},"trakt":{"rating":"n/a","votes":"12"}})", odd},
      {"empty", "{}", TraktAPIContentRatingsResponse{}},
      {"the plain answer is Trakt's own", R"({"rating":7.33658,"votes":8533,"distribution":{"1":300,"10":1695}})",
       [] {
         TraktAPIContentRatingsResponse r;
         r.traktRating = 7.33658;
         r.traktVotes = 8533;
         return r;
       }()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TraktAPIContentRatingsRequest::constructResponse(baseworks::parse(c.body)), c.expected) << c.name;
}

class TraktSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    session.setBaseRewrite(TraktAPIConstants::baseURL(), server.serviceURL("trakt"));
  }
  sandbox::Server server;
  netlace::Session session;
};

// In the sandbox, the list returns four films, and page 2 of trending with a size of 4 returns
// two. The series ratings carry no metascore, and an empty key is answered with 403, raised as
// HTTPStatusError.
TEST_F(TraktSandbox, ListAndRatingsOverLoopback) {
  auto items = session.requestAndConstructSuccessOrThrow(
      TraktAPIContentListRequest(26885014, std::vector{Content::movies, Content::shows}, 1, 10, key()));
  std::vector<std::int64_t> ids;
  for (const auto& item : items) ids.push_back(item.tmdbMovieID());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{603, 27205, 157336, 329865}));

  auto secondPage = session.requestAndConstructSuccessOrThrow(
      TraktAPIContentGenericRequest("trending", std::nullopt, std::nullopt, 2, 4, key()));
  ASSERT_EQ(secondPage.size(), 2u);
  EXPECT_EQ(secondPage[0].tmdbMovieID(), 438631);

  auto show = session.requestAndConstructSuccessOrThrow(TraktAPIContentRatingsRequest(Content::shows, "tt0944947", key()));
  EXPECT_FALSE(show.metascore);
  EXPECT_EQ(show.imdbRating, 9.2);
  EXPECT_EQ(show.rottenTomatoesUserRating, 85);

  try {
    session.requestAndConstructSuccessOrThrow(TraktAPIContentRatingsRequest(Content::movies, "tt0133093", key("")));
    FAIL() << "expected a status error";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 403);
  }
}

TEST(TraktWire, EveryRequestCarriesTheKeyAndTheAPIVersion) {
  testing_support::LoopbackServer server;
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> received;  // key, version
  // The handler runs on the server's thread, so received is guarded by mutex. Answering "{}" for
  // ratings paths and "[]" otherwise gives each request a body its response type can parse.
  server.http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      received.emplace_back(req.get_header_value("trakt-api-key"), req.get_header_value("trakt-api-version"));
    }
    res.set_content(req.path.find("ratings") != std::string::npos ? "{}" : "[]", "application/json");
  });
  server.start();
  netlace::Session session;
  session.setBaseRewrite(TraktAPIConstants::baseURL(), server.url("/"));
  session.requestAndConstructSuccessOrThrow(TraktAPIContentRatingsRequest(Content::movies, "tt0133093", key("k-1")));
  session.requestAndConstructSuccessOrThrow(
      TraktAPIContentListRequest(26885014, std::vector{Content::movies}, 1, 10, key("k-2")));
  // The lock is taken again before reading, so this read is ordered after the handler's writes.
  std::lock_guard lock(mutex);
  EXPECT_EQ(received, (std::vector<std::pair<std::string, std::string>>{{"k-1", "2"}, {"k-2", "2"}}));
}

// Four threads race through the one 0.5 s limiter. After sorting the finish times, the i-th must
// come no earlier than 0.5*i seconds, less 10 ms of slack. For example, the last one must come at
// 1.49 s or later.
TEST_F(TraktSandbox, SharedLimiterSpacesRequestsFromSeveralThreads) {
  constexpr int kThreads = 4;
  std::vector<std::chrono::steady_clock::time_point> finished(kThreads);
  std::vector<std::thread> threads;
  // Let the limiter's last slot pass so earlier tests do not shift the first start.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      session.requestAndConstructSuccessOrThrow(
          TraktAPIContentRatingsRequest(Content::movies, "tt000000" + std::to_string(i), key()), {}, true);
      finished[i] = std::chrono::steady_clock::now();
    });
  }
  for (auto& t : threads) t.join();
  // Sorting matches finish order to slot order whichever thread ran first.
  std::sort(finished.begin(), finished.end());
  for (int i = 0; i < kThreads; ++i) {
    double elapsed = std::chrono::duration<double>(finished[i] - start).count();
    EXPECT_GE(elapsed, 0.5 * i - 0.01) << "request " << i << " left before its slot";
  }
}

}  // namespace
}  // namespace vantry
