/*
 * Declares request types that each pair a TMDB path and a cache lifetime with authenticated query
 * parameters and the response type decoded from the answer. It also declares the id enumerations
 * used as discovery filters. Each request overrides authenticatedParameters and urlPath, and often
 * cacheType, from TMDBAPINetworkGetRequest, and names its answer through TMDBAPIObjectResponse.
 * The paged requests do not change after they are built: withPage returns a new request. The
 * tag_invoke overloads let Boost.JSON write and read the enumerations as bare integer ids.
 */
#pragma once
// The TMDB list requests: film discovery with filters, popular and trending films, film and series
// search, the films of a collection and the items of a list; and the id enumerations the app uses
// to fill the filters.

#include "baseworks/json.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/tmdb/movie.hpp"
#include "vantry/tmdb/ratings.hpp"
#include "vantry/tmdb/request_base.hpp"
#include "vantry/tmdb/tv_show.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantry {

// Each enumerator's value is its TMDB company id and is used directly as the raw value.
// Enumerators are not in value order; the case list in the implementation fixes the order that
// allCases returns.
enum class TMDBAPICompany {
  disney = 2,
  pixar = 3,
  tvPlus = 5,
  hbo = 3268,
  hboFilms = 7429,
  hboSports = 6751,
  hboIndependent = 21222,
  hboPolska = 37659,
  hboEuropeHU = 48582,
  hboFamily = 89525,
  hboAsia = 142414,
  hboMaxUS = 158691,
  hboMaxCZ = 187379,
  hboLatinAmerica = 44618,
  hboEuropeCZ = 136561,
  hboDocumentaryFilms = 14914,
  hboAmericaUndercover = 211434,
  hboFilmproduktion = 212259,
  hboRomania = 13670,
  hboCentralEurope = 119349,
  hboShowcase = 143571,
  hboBulgaria = 27289,
  hboCzechRepublic = 6107,
  hboCinemaxDoc = 11489,
  hboCinemax = 147188,
  hboDowntown = 67207,
};
// Returns the enumerator's id. companyFromRawValue inverts it, but only over the listed cases.
int rawValue(TMDBAPICompany company);
std::optional<TMDBAPICompany> companyFromRawValue(std::int64_t id);
// allCases keeps the listed order, while both sets are ordered by id.
struct TMDBAPICompanies {
  static const std::vector<TMDBAPICompany>& allCases();
  static const std::set<TMDBAPICompany>& hboProductions();
  static const std::set<TMDBAPICompany>& hboClassicsProductions();
};

// Each value is a TMDB watch-provider id, sent and decoded as it is.
enum class TMDBAPIWatchProvider {
  netflix = 8,
  disneyPlus = 337,
  amazonPrimeVideo = 9,
  appleTVPlus = 350,
  amazonVideo = 10,
  appleTV = 2,
  hulu = 15,
  max = 1899,
  paramountPlus = 531,
  peacockPremium = 386,
  crunchyroll = 283,
  fuboTV = 257,
  googlePlayMovies = 3,
  youtube = 192,
  rokuChannel = 207,
  starz = 43,
  britbox = 151,
  criterionChannel = 258,
  pbs = 209,
  tubiTV = 73,
  kanopy = 191,
  vuduFree = 332,
  theCW = 83,
  amcPlus = 526,
  sunNxt = 309,
  crackle = 12,
  amc = 80,
  fandor = 25,
  curiosityStream = 190,
  nbc = 79,
  mgmPlus = 34,
  freeform = 211,
  lifetime = 157,
  sundanceNow = 143,
  shudder = 99,
  acornTV = 87,
  hoopla = 212,
  plutoTV = 300,
  plex = 538,
  discoveryPlus = 155,
  hayu = 246,
};
int rawValue(TMDBAPIWatchProvider provider);
std::optional<TMDBAPIWatchProvider> watchProviderFromRawValue(std::int64_t id);
struct TMDBAPIWatchProviders {
  static const std::vector<TMDBAPIWatchProvider>& allCases();
};

// Boost.JSON customization points, found by argument-dependent lookup in namespace vantry.
// value_from writes the id; value_to throws InvalidValueError on a string or an unknown id.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBAPICompany c);
TMDBAPICompany tag_invoke(boost::json::value_to_tag<TMDBAPICompany>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBAPIWatchProvider p);
TMDBAPIWatchProvider tag_invoke(boost::json::value_to_tag<TMDBAPIWatchProvider>, const boost::json::value& v);

// Page, page count and films of a list answer ("page", "total_pages", "results").
struct TMDBAPIFeaturedMoviesResponse final : TMDBAPIPaginatedResponse {
  // Read from "page" and "total_pages". Either must fit in int, or decoding throws.
  int page_ = 0;
  int pagesCount_ = 0;
  std::vector<TMDBMovie> movies;

  explicit TMDBAPIFeaturedMoviesResponse(const baseworks::JSONDictionary& json);
  int page() const override { return page_; }
  int pagesCount() const override { return pagesCount_; }
};

struct TMDBAPIMovieSearchResponse {
  std::vector<TMDBMovie> movies;
  explicit TMDBAPIMovieSearchResponse(const baseworks::JSONDictionary& json);
};
// Uses the same path as the movie search, but each result decodes as TMDBMovieSearchResult.
struct TMDBAPIMovieSingleSearchResponse {
  std::vector<TMDBMovieSearchResult> movies;
  explicit TMDBAPIMovieSingleSearchResponse(const baseworks::JSONDictionary& json);
};
struct TMDBAPITVShowSearchResponse {
  std::vector<TMDBTVShow> tvShows;
  explicit TMDBAPITVShowSearchResponse(const baseworks::JSONDictionary& json);
};
struct TMDBAPICollectionMoviesResponse {
  std::vector<TMDBMovie> movies;  // "parts"
  explicit TMDBAPICollectionMoviesResponse(const baseworks::JSONDictionary& json);
};

struct TMDBAPIListDetailsResponse final : TMDBAPIPaginatedResponse {
  // A film or a series of the list; other media types ("person") throw "not supported" and are dropped.
  struct Item {
    enum class Kind { movie, tvShow };
    Kind kind;
    std::int64_t id;
    // Builds an item without JSON. With the defaulted operator==, two items are equal when both
    // kind and id match.
    static Item movie(std::int64_t id) { return {Kind::movie, id}; }
    static Item tvShow(std::int64_t id) { return {Kind::tvShow, id}; }
    explicit Item(const baseworks::JSONDictionary& json);
    Item(Kind kind, std::int64_t id) : kind(kind), id(id) {}
    bool operator==(const Item&) const = default;
  };

  // The list's own id, read as int64 with no int range check, unlike the page fields.
  std::int64_t id = 0;
  int page_ = 0;
  int pagesCount_ = 0;
  std::vector<Item> items;

  explicit TMDBAPIListDetailsResponse(const baseworks::JSONDictionary& json);
  int page() const override { return page_; }
  int pagesCount() const override { return pagesCount_; }
};

// Keeps the raw filters alongside the query built from them, because withPage rebuilds the query
// from those filters.
class TMDBAPIDiscoverMoviesRequest final : public TMDBAPINetworkGetRequest,
                                           public TMDBAPIObjectResponse<TMDBAPIFeaturedMoviesResponse> {
 public:
  struct Release {
    // A year (its decimal digits) or a calendar day ("yyyy-MM-dd").
    struct Date {
      // Holds either a bare year or a full day, and parameterValue prints whichever alternative is
      // active.
      std::variant<int, vantry::Date> value;
      static Date year(int y) { return Date{y}; }
      static Date date(vantry::Date d) { return Date{d}; }
    };
    // constant sends an exact primary_release_date, greaterThan sends the .gte bound, lessThan
    // sends the .lte bound, and between sends both bounds.
    enum class Kind { constant, greaterThan, lessThan, between };
    Kind kind;
    Date first;
    std::optional<Date> second;  // the upper bound of `between`

    static Release constant(Date d) { return {Kind::constant, d, std::nullopt}; }
    static Release greaterThan(Date d) { return {Kind::greaterThan, d, std::nullopt}; }
    static Release lessThan(Date d) { return {Kind::lessThan, d, std::nullopt}; }
    // start goes to the .gte key and to goes to the .lte key.
    static Release between(Date start, Date to) { return {Kind::between, start, to}; }
  };

  // parameterValue turns a Sort into sort_by text such as "popularity.desc". Field::releaseDate
  // maps to the primary_release_date prefix.
  struct Sort {
    enum class Order { ascending, descending };
    enum class Field { popularity, releaseDate };
    Field field;
    Order order;
    static Sort popularity(Order o) { return {Field::popularity, o}; }
    static Sort releaseDate(Order o) { return {Field::releaseDate, o}; }
  };

  // sortOrder must already be finished sort_by text and is sent as given. Certifications are
  // judged against the US list.
  TMDBAPIDiscoverMoviesRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider, Release release,
                               std::set<std::int64_t> genres, std::set<std::int64_t> companies,
                               std::set<std::string> certifications, TMDBAPILanguage language, std::string sortOrder,
                               int page);
  // Typed filters, turned into their raw values.
  TMDBAPIDiscoverMoviesRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider, Release release,
                               const std::set<TMDBAPIGenre>& genres, const std::set<TMDBAPICompany>& companies,
                               const std::set<TMDBUSCertification>& certifications, TMDBAPILanguage language,
                               Sort sortOrder, int page);

  // Returns a copy that differs only in page and in the query's page entry.
  TMDBAPIDiscoverMoviesRequest withPage(int page) const;

  const Release& release() const { return release_; }
  const std::set<std::int64_t>& genres() const { return genres_; }
  const std::set<std::int64_t>& companies() const { return companies_; }
  const std::set<std::string>& certifications() const { return certifications_; }
  const std::string& sortOrder() const { return sortOrder_; }
  TMDBAPILanguage language() const { return language_; }
  int page() const { return page_; }

  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  std::string urlPath() const override { return "discover/movie"; }
  // Discovery results are cached for one day (86400 seconds).
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(86400); }

 private:
  Release release_;
  std::set<std::int64_t> genres_;
  std::set<std::int64_t> companies_;
  std::set<std::string> certifications_;
  std::string sortOrder_;
  TMDBAPILanguage language_;
  // Must stay declared after the six filter members above, because the constructor builds it from
  // their already-initialized values.
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
  int page_;
};

std::string parameterValue(const TMDBAPIDiscoverMoviesRequest::Release::Date& date);
std::vector<std::pair<std::string, std::string>> parameterElements(const TMDBAPIDiscoverMoviesRequest::Release& release);
std::string_view rawValue(TMDBAPIDiscoverMoviesRequest::Sort::Order order);
std::string parameterValue(TMDBAPIDiscoverMoviesRequest::Sort::Order order);
std::string parameterValue(const TMDBAPIDiscoverMoviesRequest::Sort& sort);

// Takes no filters of its own; its answer is cached for three days (259200 seconds).
class TMDBAPIPopularMoviesRequest final : public TMDBAPINetworkGetRequest,
                                          public TMDBAPILocalizable<TMDBAPIPopularMoviesRequest>,
                                          public TMDBAPIRegionable<TMDBAPIPopularMoviesRequest>,
                                          public TMDBAPIPaged<TMDBAPIPopularMoviesRequest>,
                                          public TMDBAPIObjectResponse<TMDBAPIFeaturedMoviesResponse> {
 public:
  explicit TMDBAPIPopularMoviesRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider);
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  std::string urlPath() const override { return "movie/popular"; }
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(259200); }

 private:
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
};

// The path ends in day or week, and the week list is cached three times as long as the day list.
class TMDBAPITrendingMoviesRequest final : public TMDBAPINetworkGetRequest,
                                           public TMDBAPILocalizable<TMDBAPITrendingMoviesRequest>,
                                           public TMDBAPIObjectResponse<TMDBAPIFeaturedMoviesResponse> {
 public:
  enum class TimeWindow { day, week };
  TMDBAPITrendingMoviesRequest(TimeWindow timeWindow, std::shared_ptr<const TMDBAPIKeyProvider> authProvider);
  TimeWindow timeWindow() const { return timeWindow_; }
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  std::string urlPath() const override;
  netlace::NetworkRequestCache cacheType() const override;

 private:
  TimeWindow timeWindow_;
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
};
std::string_view rawValue(TMDBAPITrendingMoviesRequest::TimeWindow window);

// Declares no cacheType override. Its parameters are only the query and an optional year text.
class TMDBAPIMovieSearchRequest final : public TMDBAPINetworkGetRequest,
                                        public TMDBAPIObjectResponse<TMDBAPIMovieSearchResponse> {
 public:
  TMDBAPIMovieSearchRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider, std::string query,
                            std::optional<std::string> year = std::nullopt);
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  std::string urlPath() const override { return "search/movie"; }

 private:
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
};

// Sends the same request as TMDBAPIMovieSearchRequest, but decodes the results as
// TMDBMovieSearchResult.
class TMDBAPIMovieSingleSearchRequest final : public TMDBAPINetworkGetRequest,
                                              public TMDBAPIObjectResponse<TMDBAPIMovieSingleSearchResponse> {
 public:
  TMDBAPIMovieSingleSearchRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider, std::string query,
                                  std::optional<std::string> year = std::nullopt);
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  std::string urlPath() const override { return "search/movie"; }

 private:
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
};

// Series search, cached for three days. firstAirYear, when given, is sent as first_air_date_year.
class TMDBAPITVShowSearchRequest final : public TMDBAPINetworkGetRequest,
                                         public TMDBAPIObjectResponse<TMDBAPITVShowSearchResponse> {
 public:
  TMDBAPITVShowSearchRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider, std::string query,
                             std::optional<int> firstAirYear = std::nullopt);
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  std::string urlPath() const override { return "search/tv"; }
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(259200); }

 private:
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
};

class TMDBAPICollectionMoviesRequest final : public TMDBAPINetworkGetRequest,
                                             public TMDBAPIObjectResponse<TMDBAPICollectionMoviesResponse> {
 public:
  // collectionId must be decimal digits only, or the constructor throws std::invalid_argument.
  // This keeps the path "collection/<id>" to a single segment.
  TMDBAPICollectionMoviesRequest(std::string collectionId, std::shared_ptr<const TMDBAPIKeyProvider> authProvider);
  const std::string& collectionId() const { return collectionId_; }
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  std::string urlPath() const override { return "collection/" + collectionId_; }

 private:
  std::string collectionId_;
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
};

class TMDBAPIListDetailsRequest final : public TMDBAPINetworkGetRequest,
                                        public TMDBAPIObjectResponse<TMDBAPIListDetailsResponse> {
 public:
  // page defaults to 1 and is sent as the page query parameter. List pages are cached for one day.
  TMDBAPIListDetailsRequest(std::int64_t listID, std::shared_ptr<const TMDBAPIKeyProvider> authProvider, int page = 1);
  TMDBAPIListDetailsRequest withPage(int page) const;
  std::int64_t listID() const { return listID_; }
  int page() const { return page_; }
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  // A listID of 42 gives "list/42".
  std::string urlPath() const override { return "list/" + std::to_string(listID_); }
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(86400); }

 private:
  std::int64_t listID_;
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
  int page_;
};

}  // namespace vantry
