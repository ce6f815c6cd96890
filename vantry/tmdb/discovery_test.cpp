/*
 * Exercises the TMDB discovery and list request types from outside: typed and raw discovery
 * filters turned into URL parameters, the paths and cache lifetimes of the list, trending, search
 * and collection requests, and the refusal of out-of-range dates and page counts, with the error
 * text checked. It also covers how list responses require keys and drop unsupported items, and the
 * sizes and encodings of the company and watch-provider enumerations. Tests that format dates or
 * localize install a ScopedDeviceContext first, so their output depends only on the context they
 * set.
 */
#include "vantry/tmdb/discovery.hpp"

#include "baseworks/text.hpp"
#include "vantry/foundation/device_context.hpp"
#include "vantry/tmdb/constants.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <functional>

namespace vantry {
namespace {

using Discover = TMDBAPIDiscoverMoviesRequest;
using Release = Discover::Release;
using Sort = Discover::Sort;

// Every request gets the static key "k", which is why each expected parameter set carries
// api_key=k.
std::shared_ptr<const TMDBAPIKeyProvider> key() { return std::make_shared<StaticTMDBAPIKey>("k"); }

TEST(TMDBDiscovery, ParametersFromTypedFilters) {
  // A default device context is held for the whole test, so parsing "2010-06-15" and formatting
  // the release bounds do not depend on the machine's settings.
  ScopedDeviceContext utc(DeviceContext{});
  auto day = *TMDBDate::tmdbDateFormatter().date("2010-06-15");
  // A year bound is sent as just the year and a full date as year-month-day, as the expected .gte
  // and .lte entries show; certification_country=US goes with the certification list.
  Discover request(key(), Release::between(Release::Date::year(2000), Release::Date::date(day)),
                   std::set<TMDBAPIGenre>{TMDBAPIGenre::drama, TMDBAPIGenre::action}, std::set<TMDBAPICompany>{TMDBAPICompany::pixar},
                   std::set<TMDBUSCertification>{TMDBUSCertification::PG13, TMDBUSCertification::R}, TMDBAPILanguage::eng,
                   Sort::releaseDate(Sort::Order::descending), 2);
  EXPECT_EQ(request.urlPath(), "discover/movie");
  // 86400 seconds is one day of caching for discovery results.
  EXPECT_EQ(request.cacheType(), netlace::NetworkRequestCache::seconds(86400));
  // Each set filter is sent comma-joined in a single entry, and the whole map is compared, so any
  // extra or missing parameter fails.
  EXPECT_EQ(request.urlParameters(), (netlace::Parameters{{"api_key", "k"},
                                                          {"certification", "PG-13,R"},
                                                          {"certification_country", "US"},
                                                          {"language", "en-US"},
                                                          {"page", "2"},
                                                          {"primary_release_date.gte", "2000"},
                                                          {"primary_release_date.lte", "2010-06-15"},
                                                          {"sort_by", "primary_release_date.desc"},
                                                          {"with_companies", "3"},
                                                          {"with_genres", "18,28"}}));
  // withPage yields a request whose page changes while the filters stay, checked here through the
  // genre list.
  auto next = request.withPage(3).urlParameters();
  EXPECT_EQ(next.at("page"), "3");
  EXPECT_EQ(next.at("with_genres"), "18,28");
}

TEST(TMDBDiscovery, ReleaseFiltersAndEmptySets) {
  struct Case {
    Release release;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // Each exact or one-sided release filter maps to one parameter: an exact year to
  // primary_release_date, a lower bound to .gte and an upper bound to .lte.
  const std::vector<Case> cases = {
      {Release::constant(Release::Date::year(1999)), {{"primary_release_date", "1999"}}},
      {Release::greaterThan(Release::Date::year(2001)), {{"primary_release_date.gte", "2001"}}},
      {Release::lessThan(Release::Date::year(2002)), {{"primary_release_date.lte", "2002"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parameterElements(c.release), c.expected);
    // This overload takes raw ids, certification strings and a sort string; empty sets still
    // produce their keys with an empty value instead of being dropped.
    Discover request(key(), c.release, std::set<std::int64_t>{}, std::set<std::int64_t>{}, std::set<std::string>{},
                     TMDBAPILanguage::eng, "popularity.desc", 1);
    auto p = request.urlParameters();
    EXPECT_EQ(p.at(c.expected[0].first), c.expected[0].second);
    EXPECT_EQ(p.at("with_genres"), "");
    EXPECT_EQ(p.at("with_companies"), "");
    EXPECT_EQ(p.at("certification"), "");
    EXPECT_EQ(p.size(), 9u);  // seven entries, the release entry and the key
  }
  // Ascending order gives the ".asc" suffix, so popularity ascending becomes "popularity.asc".
  EXPECT_EQ(parameterValue(Sort::popularity(Sort::Order::ascending)), "popularity.asc");
}

TEST(TMDBDiscovery, OutOfRangeValuesRefuseBeforeAnythingIsSent) {
  ScopedDeviceContext utc(DeviceContext{});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Only construction is needed to reach the range check, so the error comes before any request
  // could be sent.
  auto discover = [](Release release) {
    Discover(key(), release, {}, {}, {}, TMDBAPILanguage::eng, Sort::popularity(Sort::Order::descending), 1);
  };
  // Parses a popular-movies page so that the range checks on "page" and "total_pages" run.
  auto page = [](const char* json) { TMDBAPIPopularMoviesRequest::constructResponse(boost::json::parse(json)); };
  // Each case pairs a call with a fragment its error text must contain; for the popular page,
  // 2147483648 is one past the 32-bit int maximum and -2147483649 one below its minimum.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* says;
  } cases[] = {
      {"release date NaN", [&] { discover(Release::constant(Release::Date::date(dateWithTimeIntervalSince1970(nan)))); },
       "not a number"},
      {"release date past the writable years",
       [&] { discover(Release::greaterThan(Release::Date::date(dateWithTimeIntervalSince1970(1e15)))); }, "beyond"},
      {"second release date", [&] {
         // The second bound of between is checked as well: -1e300 seconds lies far before any
         // writable year, so the error says "beyond".
         discover(Release::between(Release::Date::year(2000), Release::Date::date(dateWithTimeIntervalSince1970(-1e300))));
       }, "beyond"},
      {"page past int", [&] { page(R"({"page":2147483648,"total_pages":1,"results":[]})"); }, "\"page\""},
      {"total pages past int", [&] { page(R"({"page":1,"total_pages":-2147483649,"results":[]})"); }, "total_pages"},
      {"list page past int", [] {
         // 9223372036854775807 is the 64-bit maximum; the list response rejects it for "page" just
         // as the popular page rejects one past the 32-bit maximum.
         TMDBAPIListDetailsRequest::constructResponse(boost::json::parse(R"({"id":1,"page":9223372036854775807,"total_pages":1,"items":[]})"));
       }, "\"page\""},
  };
  // Every case must throw: a call that returns records a failure under the case name, and a
  // message lacking the expected fragment fails too.
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // 2147483647 is the 32-bit maximum for both page fields, so this call must parse without
  // throwing.
  page(R"({"page":2147483647,"total_pages":2147483647,"results":[]})");  // the last that fit
}

TEST(TMDBListRequests, PathsParametersAndCaches) {
  // An English, US context makes the localized parameters predictable: en for the image and video
  // languages, en-US as the language and US as the region.
  ScopedDeviceContext us([] {
    DeviceContext c;
    c.languageCode = "en";
    c.regionCode = "US";
    return c;
  }());
  // The enable calls and setPage(4) chain on one value; without them, as the next check shows,
  // only api_key and page=1 remain.
  auto popular = TMDBAPIPopularMoviesRequest(key()).enableLocalization().enableRegionization().setPage(4);
  EXPECT_EQ(popular.urlParameters(), (netlace::Parameters{{"api_key", "k"},
                                                          {"include_image_language", "en"},
                                                          {"include_video_language", "en"},
                                                          {"language", "en-US"},
                                                          {"page", "4"},
                                                          {"region", "US"}}));
  EXPECT_EQ(TMDBAPIPopularMoviesRequest(key()).urlParameters(), (netlace::Parameters{{"api_key", "k"}, {"page", "1"}}));
  // 259200 seconds is three days; the weekly trending window shares it, while the daily window
  // gets one day.
  EXPECT_EQ(popular.cacheType(), netlace::NetworkRequestCache::seconds(259200));

  TMDBAPITrendingMoviesRequest week(TMDBAPITrendingMoviesRequest::TimeWindow::week, key());
  EXPECT_EQ(week.urlPath(), "trending/movie/week");
  EXPECT_EQ(week.cacheType(), netlace::NetworkRequestCache::seconds(259200));
  EXPECT_EQ(TMDBAPITrendingMoviesRequest(TMDBAPITrendingMoviesRequest::TimeWindow::day, key()).cacheType(),
            netlace::NetworkRequestCache::seconds(86400));

  // Searches send the query as given; an optional year becomes first_air_date_year for shows and
  // year for movies.
  EXPECT_EQ(TMDBAPITVShowSearchRequest(key(), "bad").urlParameters(), (netlace::Parameters{{"api_key", "k"}, {"query", "bad"}}));
  EXPECT_EQ(TMDBAPITVShowSearchRequest(key(), "bad", 2008).urlParameters().at("first_air_date_year"), "2008");
  EXPECT_EQ(TMDBAPIMovieSearchRequest(key(), "matrix", "1999").urlParameters().at("year"), "1999");
  // With no year given, the single search has no year key at all, not an empty one.
  EXPECT_FALSE(TMDBAPIMovieSingleSearchRequest(key(), "matrix").urlParameters().count("year"));
  // Movie searches carry no cache.
  EXPECT_EQ(TMDBAPIMovieSearchRequest(key(), "m").cacheType(), netlace::NetworkRequestCache::none());

  EXPECT_EQ(TMDBAPICollectionMoviesRequest("2344", key()).urlPath(), "collection/2344");
  // Empty ids and ids holding a slash, a parent step or a query character are refused at
  // construction with std::invalid_argument, so they never reach the URL path.
  for (const char* bad : {"", "../account", "12/34", "1?x=2"})
    EXPECT_THROW(TMDBAPICollectionMoviesRequest(bad, key()), std::invalid_argument) << bad;

  // The third argument is the starting page; withPage(5) replaces it.
  TMDBAPIListDetailsRequest list(1, key(), 2);
  EXPECT_EQ(list.urlPath(), "list/1");
  EXPECT_EQ(list.withPage(5).urlParameters().at("page"), "5");
  EXPECT_EQ(list.cacheType(), netlace::NetworkRequestCache::seconds(86400));
}

TEST(TMDBListResponses, RequiredKeysAndSkippedItems) {
  // The second result has only an id and is skipped instead of failing the whole page, leaving one
  // movie.
  auto featured = boost::json::parse(R"({"page":2,"total_pages":5,"results":[
      {"adult":false,"id":1,"title":"A","original_language":"en","overview":""},{"id":2}]})");
  auto response = TMDBAPIPopularMoviesRequest::constructResponse(featured);
  EXPECT_EQ(response.page(), 2);
  EXPECT_EQ(response.pagesCount(), 5);
  ASSERT_EQ(response.movies.size(), 1u);
  // Removing any of the three top-level keys throws MissingKeyError, while a top-level array
  // instead of an object throws ObjectConstructionError.
  for (const char* missing : {"page", "total_pages", "results"}) {
    auto broken = featured;
    broken.as_object().erase(missing);
    EXPECT_THROW(TMDBAPIPopularMoviesRequest::constructResponse(broken), baseworks::MissingKeyError) << missing;
  }
  EXPECT_THROW(TMDBAPIPopularMoviesRequest::constructResponse(boost::json::parse("[]")), netlace::ObjectConstructionError);

  // Items of media type person and items without a media type are dropped; the rest keep their
  // order as movie 550 and TV show 1396.
  auto list = TMDBAPIListDetailsRequest::constructResponse(boost::json::parse(R"({"id":1,"page":1,"total_pages":1,"items":[
      {"id":550,"media_type":"movie"},{"id":287,"media_type":"person"},{"id":1396,"media_type":"tv"},{"id":3}]})"));
  using Item = TMDBAPIListDetailsResponse::Item;
  EXPECT_EQ(list.items, (std::vector<Item>{Item::movie(550), Item::tvShow(1396)}));
  try {
    // Built directly, a person item throws a TextError reading "not supported" instead of being
    // skipped.
    Item item(boost::json::parse(R"({"id":287,"media_type":"person"})").as_object());
    ADD_FAILURE();
  } catch (const baseworks::TextError& e) {
    EXPECT_EQ(e.text(), "not supported");
  }
  // A collection response holding only an id lacks a required key.
  EXPECT_THROW(TMDBAPICollectionMoviesRequest::constructResponse(boost::json::parse(R"({"id":1})")), baseworks::MissingKeyError);
}

TEST(TMDBEnumerations, CompaniesAndProviders) {
  // These counts pin the enumeration sizes, so adding or removing a case means updating them; the
  // HBO set holds hboDowntown but not pixar.
  EXPECT_EQ(TMDBAPICompanies::allCases().size(), 26u);
  EXPECT_EQ(TMDBAPICompanies::hboProductions().size(), 23u);
  EXPECT_FALSE(TMDBAPICompanies::hboProductions().count(TMDBAPICompany::pixar));
  EXPECT_TRUE(TMDBAPICompanies::hboProductions().count(TMDBAPICompany::hboDowntown));
  EXPECT_EQ(TMDBAPICompanies::hboClassicsProductions().size(), 9u);
  EXPECT_EQ(TMDBAPIWatchProviders::allCases().size(), 41u);
  // Raw provider id 1899 maps to max.
  EXPECT_EQ(watchProviderFromRawValue(1899), TMDBAPIWatchProvider::max);
  // Companies round-trip through JSON, and a watch provider encodes as its integer id, 8 for
  // netflix.
  EXPECT_EQ(boost::json::value_to<TMDBAPICompany>(boost::json::value_from(TMDBAPICompany::hboMaxUS)), TMDBAPICompany::hboMaxUS);
  EXPECT_EQ(boost::json::value_from(TMDBAPIWatchProvider::netflix), 8);
}

}  // namespace
}  // namespace vantry
