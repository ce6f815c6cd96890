// The TMDB client against the sandbox, over real loopback HTTP.
#include "netlace/session.hpp"
#include "sandbox/server.hpp"
#include "vantry/foundation/device_context.hpp"
#include "vantry/tmdb/constants.hpp"
#include "vantry/tmdb/discovery.hpp"
#include "vantry/tmdb/movie.hpp"
#include "vantry/tmdb/tv_show.hpp"

#include <set>

#include <gtest/gtest.h>

namespace vantry {
namespace {

// Each test starts a fresh sandbox server and redirects the TMDB base address to the sandbox's
// "tmdb" service, so requests travel real loopback HTTP.
class TMDBSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    session.setBaseRewrite(TMDBAPIConstants::baseURL(), server.serviceURL("tmdb"));
  }
  sandbox::Server server;
  netlace::Session session;
  // A non-empty key the sandbox answers normally; the empty-key test shows an empty one is
  // refused.
  std::shared_ptr<const TMDBAPIKeyProvider> key = std::make_shared<StaticTMDBAPIKey>("sandbox-key");
};

TEST_F(TMDBSandbox, FilmDetailsWithExtras) {
  using I = TMDBAPIMovieMoreDetailsRequest::AdditionalInformation;
  DeviceContext german;
  german.languageCode = "de";
  german.regionCode = "DE";
  // The scoped device locale supplies "de" and "DE" when the localised request assembles its
  // query.
  ScopedDeviceContext scoped(german);
  auto result = session.requestAndConstructSuccessOrThrow(
      TMDBAPIMovieMoreDetailsRequest(550, key, {I::credits, I::videos, I::images, I::releaseDates, I::keywords, I::recommendations})
          .enableLocalization());
  ASSERT_TRUE(result.object());
  const auto& movie = *result.object();
  EXPECT_EQ(movie.title, "Fight Club");
  EXPECT_EQ(movie.overview.rfind("[de] ", 0), 0u);  // the language parameter reached the server
  ASSERT_TRUE(movie.moreDetails);
  // Each requested extra is read into moreDetails: the release dates give the R rating, and
  // credits, videos, logo, keywords and recommendations are all filled.
  EXPECT_EQ(movie.moreDetails->certification, TMDBUSCertification::R);
  EXPECT_EQ(movie.moreDetails->credits->cast.size(), 3u);
  EXPECT_EQ(movie.moreDetails->videos.size(), 2u);
  EXPECT_EQ(movie.moreDetails->logo->path, "/logo-en.png");
  EXPECT_EQ(movie.moreDetails->keywords.size(), 2u);
  EXPECT_EQ(movie.moreDetails->recommendations->size(), 3u);

  // Without extras none of them is read.
  auto bare = session.requestAndConstructSuccessOrThrow(TMDBAPIMovieMoreDetailsRequest(603, key));
  ASSERT_TRUE(bare.object() && bare.object()->moreDetails);
  // Without extras credits stay unset, yet the collection is still filled from the plain details
  // answer.
  EXPECT_FALSE(bare.object()->moreDetails->credits);
  EXPECT_EQ(bare.object()->moreDetails->collection->name, "The Matrix Collection");
}

TEST_F(TMDBSandbox, UnknownFilmIsNotFoundAndABadKeyFails) {
  auto result = session.requestAndConstructSuccessOrThrow(TMDBAPIMovieMoreDetailsRequest(1, key));
  // Id 1 comes back as a not-found result, not an exception.
  EXPECT_TRUE(result.isNotFound());
  try {
    // An empty key is answered with 401, which is thrown as HTTPStatusError; if nothing is thrown,
    // ADD_FAILURE marks the test failed.
    session.requestAndConstructSuccessOrThrow(TMDBAPIMovieMoreDetailsRequest(550, std::make_shared<StaticTMDBAPIKey>("")));
    ADD_FAILURE() << "an empty key was accepted";
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 401);
  }
}

TEST_F(TMDBSandbox, KeyNeverAppearsInErrors) {
  netlace::Session other;
  // The rewritten base points at a path the sandbox does not serve, so the request fails and its
  // error text can be searched for the key.
  other.setBaseRewrite(TMDBAPIConstants::baseURL(), server.rootURL() + "/nowhere/");
  try {
    other.requestAndConstructSuccessOrThrow(TMDBAPIMovieMoreDetailsRequest(550, std::make_shared<StaticTMDBAPIKey>("secret-key-123")));
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("secret-key-123"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vantry

namespace vantry {
namespace {

using Discover = TMDBAPIDiscoverMoviesRequest;

TEST_F(TMDBSandbox, SeriesAndSeasonDetails) {
  using I = TMDBAPITVShowDetailsRequest::AdditionalInformation;
  // Content ratings, external ids, videos and images are asked for as extras; the checks read the
  // rating, imdbID and the genre ids joined with commas.
  auto show = session.requestAndConstructSuccessOrThrow(
      TMDBAPITVShowDetailsRequest(1396, key, {I::contentRatings, I::externalIDs, I::videos, I::images}));
  ASSERT_TRUE(show.object());
  EXPECT_EQ(show.object()->title, "Breaking Bad");
  EXPECT_EQ(show.object()->certification, TMDBUSCertification::TVMA);
  EXPECT_EQ(show.object()->imdbID, "tt0903747");
  EXPECT_EQ(show.object()->genresString, "18,80");

  // The season request takes the show, the season number and an explicit "de-DE" language rather
  // than the device locale.
  auto season = session.requestAndConstructSuccessOrThrow(TMDBAPITVShowSeasonDetailsRequest(*show.object(), 1, "de-DE", key));
  ASSERT_TRUE(season.object());
  EXPECT_EQ(season.object()->episodes.size(), 7u);
  EXPECT_EQ(season.object()->episodes[0].name, "[de] Pilot");  // the language reached the server
  EXPECT_FALSE(season.object()->episodes[3].stillImage);

  // Season 9 and show id 2 both come back as not-found results.
  EXPECT_TRUE(session.requestAndConstructSuccessOrThrow(TMDBAPITVShowSeasonDetailsRequest(*show.object(), 9, std::nullopt, key)).isNotFound());
  EXPECT_TRUE(session.requestAndConstructSuccessOrThrow(TMDBAPITVShowDetailsRequest(2, key)).isNotFound());
}

TEST_F(TMDBSandbox, DiscoveryPagesReturnEveryFilmOnce) {
  Discover first(key, Discover::Release::lessThan(Discover::Release::Date::year(2030)), std::set<std::int64_t>{},
                 std::set<std::int64_t>{}, std::set<std::string>{}, TMDBAPILanguage::eng, "popularity.desc", 1);
  std::vector<std::int64_t> seen;
  int pages = 0;
  // A copy, so each later page is built from the previous request with only the page changed.
  auto request = first;
  for (int page = 1;; ++page) {
    auto answer = session.requestAndConstructSuccessOrThrow(request);
    EXPECT_EQ(answer.page(), page);
    pages = answer.pagesCount();
    for (const auto& m : answer.movies) seen.push_back(m.id);
    // Stops once the page reaches pagesCount, so a server reporting a single page ends the loop
    // after one request.
    if (page >= answer.pagesCount()) break;
    request = request.withPage(page + 1);
  }
  EXPECT_GE(pages, 2);
  EXPECT_EQ(seen.size(), 25u);
  // The collected ids collapse into a set of equal size only if no film appears on two pages.
  EXPECT_EQ(std::set<std::int64_t>(seen.begin(), seen.end()).size(), seen.size());
}

TEST_F(TMDBSandbox, DiscoveryFilters) {
  // Releases from 1999 to 2003, science fiction, rated R, sorted by release date ascending; the
  // expected ids must arrive in that order.
  Discover request(key, Discover::Release::between(Discover::Release::Date::year(1999), Discover::Release::Date::year(2003)),
                   std::set<TMDBAPIGenre>{TMDBAPIGenre::scienceFiction}, std::set<TMDBAPICompany>{},
                   std::set<TMDBUSCertification>{TMDBUSCertification::R}, TMDBAPILanguage::eng,
                   Discover::Sort::releaseDate(Discover::Sort::Order::ascending), 1);
  auto answer = session.requestAndConstructSuccessOrThrow(request);
  std::vector<std::int64_t> ids;
  for (const auto& m : answer.movies) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{603, 604, 605}));
}

TEST_F(TMDBSandbox, SearchCollectionListPopularTrending) {
  // The year narrows the search to one film, while the single search returns three.
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(TMDBAPIMovieSearchRequest(key, "matrix", "1999")).movies.size(), 1u);
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(TMDBAPIMovieSingleSearchRequest(key, "matrix")).movies.size(), 3u);
  auto shows = session.requestAndConstructSuccessOrThrow(TMDBAPITVShowSearchRequest(key, "breaking"));
  ASSERT_EQ(shows.tvShows.size(), 1u);
  EXPECT_EQ(shows.tvShows[0].genresString, "18,80");
  EXPECT_EQ(session.requestAndConstructSuccessOrThrow(TMDBAPICollectionMoviesRequest("2344", key)).movies.size(), 3u);

  auto list = session.requestAndConstructSuccessOrThrow(TMDBAPIListDetailsRequest(1, key));
  EXPECT_EQ(list.items.size(), 19u);  // twenty on the page, the person dropped
  auto second = session.requestAndConstructSuccessOrThrow(TMDBAPIListDetailsRequest(1, key).withPage(2));
  EXPECT_EQ(second.page(), 2);
  // The last item of page 2 is decoded as a TV show entry with id 94605.
  EXPECT_EQ(second.items.back(), TMDBAPIListDetailsResponse::Item::tvShow(94605));

  // setPage and withPage both ask for a later page, and page() reports the page the answer holds.
  auto popular = session.requestAndConstructSuccessOrThrow(TMDBAPIPopularMoviesRequest(key).setPage(2));
  EXPECT_EQ(popular.page(), 2);
  EXPECT_EQ(popular.movies.size(), 5u);
  auto trending = session.requestAndConstructSuccessOrThrow(
      TMDBAPITrendingMoviesRequest(TMDBAPITrendingMoviesRequest::TimeWindow::week, key));
  EXPECT_EQ(trending.movies.size(), 10u);
  try {
    // The collection request turns a 404 into an HTTPStatusError instead of a not-found result.
    session.requestAndConstructSuccessOrThrow(TMDBAPICollectionMoviesRequest("1", key));
    ADD_FAILURE();
  } catch (const netlace::HTTPStatusError& e) {
    EXPECT_EQ(e.statusCode(), 404);
  }
}

}  // namespace
}  // namespace vantry
