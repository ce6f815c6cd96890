/*
 * Maps the company and watch-provider enumerations to and from their integer ids, and decodes the
 * list answers from JSON dictionaries. It also turns the discovery, search, collection and list
 * filters into the query parameters held by each request's authenticated parameters. Decoding
 * reads required keys through baseworks helpers; a page outside int range or an unknown
 * enumeration id throws InvalidValueError. A request's parameters are fixed when it is built, so
 * withPage makes a new request from the stored filters.
 */
#include "vantry/tmdb/discovery.hpp"

#include "baseworks/construct.hpp"
#include "baseworks/text.hpp"
#include "vantry/tmdb/constants.hpp"

#include <limits>
#include <stdexcept>

namespace vantry {

namespace {

using C = TMDBAPICompany;
// Every company case, in one fixed order. companyFromRawValue scans it, allCases returns it, and
// hboProductions takes its entries from the fourth one on, so inserting or reordering before that
// point changes that set.
const std::vector<C> companyCases{C::disney,
                                  C::pixar,
                                  C::tvPlus,
                                  C::hbo,
                                  C::hboFilms,
                                  C::hboSports,
                                  C::hboIndependent,
                                  C::hboPolska,
                                  C::hboEuropeHU,
                                  C::hboFamily,
                                  C::hboAsia,
                                  C::hboMaxUS,
                                  C::hboMaxCZ,
                                  C::hboLatinAmerica,
                                  C::hboEuropeCZ,
                                  C::hboDocumentaryFilms,
                                  C::hboAmericaUndercover,
                                  C::hboFilmproduktion,
                                  C::hboRomania,
                                  C::hboCentralEurope,
                                  C::hboShowcase,
                                  C::hboBulgaria,
                                  C::hboCzechRepublic,
                                  C::hboCinemaxDoc,
                                  C::hboCinemax,
                                  C::hboDowntown};

using W = TMDBAPIWatchProvider;
// Every watch-provider case. An enumerator left out of this list still encodes through rawValue,
// but watchProviderFromRawValue can never find it.
const std::vector<W> watchProviderCases{
    W::netflix,     W::disneyPlus,      W::amazonPrimeVideo, W::appleTVPlus,   W::amazonVideo,    W::appleTV,
    W::hulu,        W::max,             W::paramountPlus,    W::peacockPremium, W::crunchyroll,   W::fuboTV,
    W::googlePlayMovies, W::youtube,    W::rokuChannel,      W::starz,         W::britbox,        W::criterionChannel,
    W::pbs,         W::tubiTV,          W::kanopy,           W::vuduFree,      W::theCW,          W::amcPlus,
    W::sunNxt,      W::crackle,         W::amc,              W::fandor,        W::curiosityStream, W::nbc,
    W::mgmPlus,     W::freeform,        W::lifetime,         W::sundanceNow,   W::shudder,        W::acornTV,
    W::hoopla,      W::plutoTV,         W::plex,             W::discoveryPlus, W::hayu};

// Reads a required integer that must fit in int. For example, a "page" of 3000000000 is above
// 2147483647 and throws InvalidValueError naming the key, rather than wrapping in the cast.
int requiredInt(const baseworks::JSONDictionary& json, std::string_view key) {
  const std::int64_t value = baseworks::required(baseworks::integer(json, key), key);
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw baseworks::InvalidValueError(std::string(key), std::to_string(value) + " is beyond the page numbers a list can have");
  return static_cast<int>(value);
}

template <class T>
std::vector<T> requiredModels(const baseworks::JSONDictionary& json, std::string_view key) {
  // The key must hold an array. baseworks::models builds each element as a T.
  return baseworks::models<T>(baseworks::required(baseworks::array(json, key), key));
}

// Comma-joins each value's parameterText in set order, with no comma at either end. Values whose
// texts are A and B give "A,B", and an empty set gives an empty string.
template <class Set>
std::string joined(const Set& values) {
  std::string out;
  for (const auto& v : values) {
    if (!out.empty()) out += ",";
    out += parameterText(v);
  }
  return out;
}

// Rejects an empty id, or any character outside 0-9, with std::invalid_argument. This lets the id
// be appended to the URL path as it is: "10" passes, while "10/x" and "-1" throw.
std::string digitsOnly(std::string id, const char* what) {
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument(std::string(what) + " must be a decimal TMDB id, got \"" + id + "\"");
  return id;
}

}  // namespace

int rawValue(TMDBAPICompany c) { return static_cast<int>(c); }
// Linear scan of companyCases. Any id not listed there gives nullopt, including an int64 beyond
// int range, which can never equal an int value.
std::optional<TMDBAPICompany> companyFromRawValue(std::int64_t id) {
  for (auto c : companyCases)
    if (rawValue(c) == id) return c;
  return std::nullopt;
}
const std::vector<TMDBAPICompany>& TMDBAPICompanies::allCases() { return companyCases; }
const std::set<TMDBAPICompany>& TMDBAPICompanies::hboProductions() {
  // Built once from companyCases without its first three entries. A std::set orders its members by
  // enumerator value, not by their order in the list.
  static const std::set<TMDBAPICompany> s(companyCases.begin() + 3, companyCases.end());
  return s;
}
const std::set<TMDBAPICompany>& TMDBAPICompanies::hboClassicsProductions() {
  // A hand-listed subset that does not depend on the order of companyCases.
  static const std::set<TMDBAPICompany> s{C::hbo,    C::hboFilms,           C::hboSports,
                                          C::hboIndependent, C::hboDocumentaryFilms, C::hboAmericaUndercover,
                                          C::hboShowcase, C::hboFamily,      C::hboCinemax};
  return s;
}

int rawValue(TMDBAPIWatchProvider p) { return static_cast<int>(p); }
// Same linear scan as for companies, over watchProviderCases.
std::optional<TMDBAPIWatchProvider> watchProviderFromRawValue(std::int64_t id) {
  for (auto p : watchProviderCases)
    if (rawValue(p) == id) return p;
  return std::nullopt;
}
const std::vector<TMDBAPIWatchProvider>& TMDBAPIWatchProviders::allCases() { return watchProviderCases; }

// Writes the bare integer id.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBAPICompany c) { v = rawValue(c); }
TMDBAPICompany tag_invoke(boost::json::value_to_tag<TMDBAPICompany>, const boost::json::value& v) {
  // A string value is refused even when it holds digits. Any other value goes through integerValue
  // and must match a listed case; otherwise InvalidValueError is thrown.
  auto id = v.is_string() ? std::nullopt : baseworks::integerValue(v);
  auto c = id ? companyFromRawValue(*id) : std::nullopt;
  if (!c) throw baseworks::InvalidValueError("TMDBAPICompany", "unknown company id");
  return *c;
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBAPIWatchProvider p) { v = rawValue(p); }
TMDBAPIWatchProvider tag_invoke(boost::json::value_to_tag<TMDBAPIWatchProvider>, const boost::json::value& v) {
  auto id = v.is_string() ? std::nullopt : baseworks::integerValue(v);
  auto p = id ? watchProviderFromRawValue(*id) : std::nullopt;
  if (!p) throw baseworks::InvalidValueError("TMDBAPIWatchProvider", "unknown watch provider id");
  return *p;
}

// Responses.

TMDBAPIFeaturedMoviesResponse::TMDBAPIFeaturedMoviesResponse(const baseworks::JSONDictionary& json)
    : page_(requiredInt(json, "page")),
      pagesCount_(requiredInt(json, "total_pages")),
      movies(requiredModels<TMDBMovie>(json, "results")) {}

// Search answers keep only the "results" array and do not read the paging fields.
TMDBAPIMovieSearchResponse::TMDBAPIMovieSearchResponse(const baseworks::JSONDictionary& json)
    : movies(requiredModels<TMDBMovie>(json, "results")) {}
TMDBAPIMovieSingleSearchResponse::TMDBAPIMovieSingleSearchResponse(const baseworks::JSONDictionary& json)
    : movies(requiredModels<TMDBMovieSearchResult>(json, "results")) {}
TMDBAPITVShowSearchResponse::TMDBAPITVShowSearchResponse(const baseworks::JSONDictionary& json)
    : tvShows(requiredModels<TMDBTVShow>(json, "results")) {}
// A collection lists its films under "parts", not under "results".
TMDBAPICollectionMoviesResponse::TMDBAPICollectionMoviesResponse(const baseworks::JSONDictionary& json)
    : movies(requiredModels<TMDBMovie>(json, "parts")) {}

// kind starts as movie only so that it is initialized; the media_type text then decides it. The id
// is read first, so a missing id fails before media_type is checked. Any media type other than
// "movie" or "tv" throws TextError.
TMDBAPIListDetailsResponse::Item::Item(const baseworks::JSONDictionary& json)
    : kind(Kind::movie), id(baseworks::required(baseworks::integer(json, "id"), "id")) {
  auto mediaType = baseworks::required(baseworks::string(json, "media_type"), "media_type");
  if (mediaType == "movie") {
    kind = Kind::movie;
  } else if (mediaType == "tv") {
    kind = Kind::tvShow;
  } else {
    throw baseworks::TextError("not supported");
  }
}

// The list id is read as int64. Page numbers go through requiredInt and must fit in int.
TMDBAPIListDetailsResponse::TMDBAPIListDetailsResponse(const baseworks::JSONDictionary& json)
    : id(baseworks::required(baseworks::integer(json, "id"), "id")),
      page_(requiredInt(json, "page")),
      pagesCount_(requiredInt(json, "total_pages")),
      items(requiredModels<Item>(json, "items")) {}

// Discovery.

std::string parameterValue(const TMDBAPIDiscoverMoviesRequest::Release::Date& date) {
  // A year prints as its decimal digits, so 1999 gives "1999". Otherwise the held Date goes
  // through the shared formatter as "yyyy-MM-dd".
  if (const int* year = std::get_if<int>(&date.value)) return std::to_string(*year);
  return TMDBDate::tmdbDateFormatter().string(std::get<Date>(date.value));
}

std::vector<std::pair<std::string, std::string>> parameterElements(const TMDBAPIDiscoverMoviesRequest::Release& r) {
  using K = TMDBAPIDiscoverMoviesRequest::Release::Kind;
  // Each kind maps onto TMDB's primary_release_date filter. A between with no second bound uses
  // first for both ends, so between(2000) with second empty gives .gte 2000 and .lte 2000.
  switch (r.kind) {
    case K::constant: return {{"primary_release_date", parameterValue(r.first)}};
    case K::greaterThan: return {{"primary_release_date.gte", parameterValue(r.first)}};
    case K::lessThan: return {{"primary_release_date.lte", parameterValue(r.first)}};
    case K::between:
      return {{"primary_release_date.gte", parameterValue(r.first)},
              {"primary_release_date.lte", parameterValue(r.second.value_or(r.first))}};
  }
  // Reached only when kind holds a value outside the enumeration; no release filter is sent then.
  return {};
}

std::string_view rawValue(TMDBAPIDiscoverMoviesRequest::Sort::Order order) {
  return order == TMDBAPIDiscoverMoviesRequest::Sort::Order::ascending ? "asc" : "desc";
}
std::string parameterValue(TMDBAPIDiscoverMoviesRequest::Sort::Order order) { return std::string(rawValue(order)); }
std::string parameterValue(const TMDBAPIDiscoverMoviesRequest::Sort& sort) {
  // Joins the field prefix and the order into sort_by text. Popularity descending gives
  // "popularity.desc", and release date ascending gives "primary_release_date.asc".
  std::string field = sort.field == TMDBAPIDiscoverMoviesRequest::Sort::Field::popularity ? "popularity." : "primary_release_date.";
  return field + parameterValue(sort.order);
}

namespace {
// Builds the discovery query. Each set is comma-joined, and an empty set still sends its key with
// empty text. Certification is always judged against the US list.
netlace::Parameters discoveryParameters(const TMDBAPIDiscoverMoviesRequest::Release& release,
                                        const std::set<std::int64_t>& genres, const std::set<std::int64_t>& companies,
                                        const std::set<std::string>& certifications, TMDBAPILanguage language,
                                        const std::string& sortOrder, int page) {
  netlace::Parameters p{{"sort_by", sortOrder},
                        {"language", parameterValue(language)},
                        {"with_genres", joined(genres)},
                        {"with_companies", joined(companies)},
                        {"certification", joined(certifications)},
                        {"certification_country", "US"},
                        {"page", std::to_string(page)}};
  // The release entries are written last with operator[], so they replace any key of the same
  // name. The two between entries use different keys, so both are kept.
  for (auto& [key, value] : parameterElements(release)) p[key] = value;
  return p;
}

// Maps typed enumeration values to their integer ids through raw. Values that share an id collapse
// into one entry of the set.
template <class E, class F>
std::set<std::int64_t> rawIds(const std::set<E>& values, F raw) {
  std::set<std::int64_t> out;
  for (auto v : values) out.insert(raw(v));
  return out;
}
}  // namespace

// Members are initialized in declaration order. Because authenticatedParameters_ is declared after
// the six filter members, the query is built from the moved-into members and not from the
// moved-from arguments. Reordering those members would build it from emptied values.
TMDBAPIDiscoverMoviesRequest::TMDBAPIDiscoverMoviesRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                                                           Release release, std::set<std::int64_t> genres,
                                                           std::set<std::int64_t> companies,
                                                           std::set<std::string> certifications,
                                                           TMDBAPILanguage language, std::string sortOrder, int page)
    : release_(std::move(release)),
      genres_(std::move(genres)),
      companies_(std::move(companies)),
      certifications_(std::move(certifications)),
      sortOrder_(std::move(sortOrder)),
      language_(language),
      authenticatedParameters_(std::move(authProvider), discoveryParameters(release_, genres_, companies_, certifications_,
                                                                            language_, sortOrder_, page)),
      page_(page) {}

// Turns the typed filters into raw ids and texts, and the Sort into its sort_by text, then
// delegates. The stored sortOrder is that text, so withPage keeps the same sort.
TMDBAPIDiscoverMoviesRequest::TMDBAPIDiscoverMoviesRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                                                           Release release, const std::set<TMDBAPIGenre>& genres,
                                                           const std::set<TMDBAPICompany>& companies,
                                                           const std::set<TMDBUSCertification>& certifications,
                                                           TMDBAPILanguage language, Sort sortOrder, int page)
    : TMDBAPIDiscoverMoviesRequest(
          std::move(authProvider), std::move(release), rawIds(genres, [](TMDBAPIGenre g) { return rawValue(g); }),
          rawIds(companies, [](TMDBAPICompany c) { return rawValue(c); }),
          [&] {
            // Each certification's raw value is copied into an owned string.
            std::set<std::string> out;
            for (auto c : certifications) out.insert(std::string(rawValue(c)));
            return out;
          }(),
          language, parameterValue(sortOrder), page) {}

// Rebuilds from the same key provider and the stored raw filters, with only the page changed,
// because the query is fixed inside authenticatedParameters_ when the request is built.
TMDBAPIDiscoverMoviesRequest TMDBAPIDiscoverMoviesRequest::withPage(int page) const {
  return TMDBAPIDiscoverMoviesRequest(authenticatedParameters_.authProvider, release_, genres_, companies_, certifications_,
                                      language_, sortOrder_, page);
}

TMDBAPIPopularMoviesRequest::TMDBAPIPopularMoviesRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider)
    : authenticatedParameters_(std::move(authProvider)) {}

std::string_view rawValue(TMDBAPITrendingMoviesRequest::TimeWindow window) {
  return window == TMDBAPITrendingMoviesRequest::TimeWindow::day ? "day" : "week";
}

TMDBAPITrendingMoviesRequest::TMDBAPITrendingMoviesRequest(TimeWindow timeWindow,
                                                           std::shared_ptr<const TMDBAPIKeyProvider> authProvider)
    : timeWindow_(timeWindow), authenticatedParameters_(std::move(authProvider)) {}

// The day window gives "trending/movie/day" and the week window gives "trending/movie/week".
std::string TMDBAPITrendingMoviesRequest::urlPath() const { return "trending/movie/" + std::string(rawValue(timeWindow_)); }

netlace::NetworkRequestCache TMDBAPITrendingMoviesRequest::cacheType() const {
  // 86400 seconds is one day and 259200 is three days, so the day list is cached for a day and the
  // week list for three.
  return netlace::NetworkRequestCache::seconds(timeWindow_ == TimeWindow::day ? 86400 : 259200);
}

namespace {
netlace::Parameters searchParameters(std::string query, const std::optional<std::string>& year) {
  netlace::Parameters p{{"query", std::move(query)}};
  // The year text is sent as given. When it is absent no year key is sent at all, rather than an
  // empty one.
  if (year) p["year"] = *year;
  return p;
}
}  // namespace

// Both movie search requests send identical parameters to the same path; they differ only in the
// response type decoded.
TMDBAPIMovieSearchRequest::TMDBAPIMovieSearchRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                                                     std::string query, std::optional<std::string> year)
    : authenticatedParameters_(std::move(authProvider), searchParameters(std::move(query), year)) {}

TMDBAPIMovieSingleSearchRequest::TMDBAPIMovieSingleSearchRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                                                                 std::string query, std::optional<std::string> year)
    : authenticatedParameters_(std::move(authProvider), searchParameters(std::move(query), year)) {}

TMDBAPITVShowSearchRequest::TMDBAPITVShowSearchRequest(std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                                                       std::string query, std::optional<int> firstAirYear)
    : authenticatedParameters_(std::move(authProvider), [&] {
        netlace::Parameters p{{"query", std::move(query)}};
        // Series search uses first_air_date_year, with the year printed in decimal, so 2008 gives
        // "2008".
        if (firstAirYear) p["first_air_date_year"] = std::to_string(*firstAirYear);
        return p;
      }()) {}

TMDBAPICollectionMoviesRequest::TMDBAPICollectionMoviesRequest(std::string collectionId,
                                                               std::shared_ptr<const TMDBAPIKeyProvider> authProvider)
    : collectionId_(digitsOnly(std::move(collectionId), "collection id")), authenticatedParameters_(std::move(authProvider)) {}

TMDBAPIListDetailsRequest::TMDBAPIListDetailsRequest(std::int64_t listID,
                                                     std::shared_ptr<const TMDBAPIKeyProvider> authProvider, int page)
    : listID_(listID), authenticatedParameters_(std::move(authProvider), {{"page", std::to_string(page)}}), page_(page) {}

TMDBAPIListDetailsRequest TMDBAPIListDetailsRequest::withPage(int page) const {
  return TMDBAPIListDetailsRequest(listID_, authenticatedParameters_.authProvider, page);
}

}  // namespace vantry
