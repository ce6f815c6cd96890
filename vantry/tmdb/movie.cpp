/*
 * Builds film records from TMDB JSON, both the short list form and the full details form, and
 * converts them to and from their encoded JSON form. Required fields are read through
 * baseworks::required and throw. Optional parts go through bestEffort, which turns any
 * std::exception into an absent value, so one bad part never discards the whole record. The merge
 * methods combine two records field by field, and the receiver wins unless its value is a gap. The
 * details request turns a set of extras into an append_to_response query parameter.
 */
#include "vantry/tmdb/movie.hpp"

#include "baseworks/construct.hpp"
#include "vantry/tmdb/constants.hpp"

#include <charconv>

namespace vantry {

namespace {

// Returns the key's text, or whatever baseworks::required raises when that text is absent.
std::string requiredText(const baseworks::JSONDictionary& json, std::string_view key) {
  return baseworks::required(baseworks::string(json, key), key);
}

// A std::exception from T's constructor becomes nullopt; other thrown types still propagate.
template <class T>
std::optional<T> bestEffort(const baseworks::JSONDictionary& json) {
  try {
    return T(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The backdrop depends only on a backdrop_path text; when it is missing, there is no backdrop.
std::optional<TMDBBackdropImage> backdropOf(const baseworks::JSONDictionary& json) {
  auto path = baseworks::string(json, "backdrop_path");
  if (!path) return std::nullopt;
  return TMDBBackdropImage(*path);
}

// The "genres" array is required, and any entry that is not an object throws. Entries without an
// integer id are skipped, so [{"id":28},{"name":"x"},{"id":12}] gives "28,12".
std::string genreIds(const baseworks::JSONDictionary& json) {
  const auto& genres = baseworks::required(baseworks::array(json, "genres"), "genres");
  std::string out;
  for (const auto& g : genres) {
    const auto* d = g.if_object();
    if (!d) throw baseworks::InvalidValueError("genres", "an entry is not an object");
    auto id = baseworks::integer(*d, "id");
    if (!id) continue;
    out += (out.empty() ? "" : ",") + std::to_string(*id);
  }
  return out;
}

// The certification of the first "US" entry of "release_dates"."results", when it has one.
std::optional<TMDBUSCertification> usCertification(const baseworks::JSONDictionary& json) {
  const auto* releaseDates = baseworks::dictionary(json, "release_dates");
  if (!releaseDates) return std::nullopt;
  const auto* results = baseworks::array(*releaseDates, "results");
  if (!results) return std::nullopt;
  for (const auto& entry : *results) {
    const auto* d = entry.if_object();
    // Non-object entries and entries for other countries are skipped.
    if (!d || baseworks::string(*d, "iso_3166_1") != std::optional<std::string>("US")) continue;
    auto date = bestEffort<TMDBContentReleaseDate>(*d);
    // The first US entry decides. If its date record fails to parse, the result is nullopt even
    // when later US entries exist.
    return date ? std::optional(date->certification) : std::nullopt;
  }
  return std::nullopt;
}

// Reads json[key]["results"] as models; a missing key or a missing results array gives an empty
// list.
template <class T>
std::vector<T> resultsOf(const baseworks::JSONDictionary& json, std::string_view key) {
  const auto* d = baseworks::dictionary(json, key);
  if (!d) return {};
  const auto* results = baseworks::array(*d, "results");
  return results ? baseworks::models<T>(*results) : std::vector<T>{};
}

}  // namespace

std::vector<TMDBAPIGenre> genresFromString(const std::string& genresString) {
  std::vector<TMDBAPIGenre> out;
  std::size_t start = 0;
  // The `<=` bound visits the piece after the last comma, and it visits the single empty piece of
  // an empty text. The loop ends when start reaches size + 1.
  while (start <= genresString.size()) {
    auto end = genresString.find(',', start);
    if (end == std::string::npos) end = genresString.size();
    std::string_view piece(genresString.data() + start, end - start);
    std::int64_t id = 0;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
    // A piece is kept only when it is fully numeric, so "28,,x,12" yields ids 28 and 12. Empty
    // pieces, " 28" and "28a" are dropped, and ids unknown to genreFromRawValue are dropped too.
    if (!piece.empty() && ec == std::errc() && ptr == piece.data() + piece.size()) {
      if (auto g = genreFromRawValue(id)) out.push_back(*g);
    }
    start = end + 1;
  }
  return out;
}

// The id and name are required. The poster is read best effort from the whole dictionary.
TMDBCollection::TMDBCollection(const baseworks::JSONDictionary& json)
    : id(baseworks::required(baseworks::integer(json, "id"), "id")),
      name(requiredText(json, "name")),
      poster(bestEffort<TMDBPosterImage>(json)),
      backdrop(backdropOf(json)) {}

// Defined here, where TMDBMovie is complete, because recommendations holds a vector of TMDBMovie,
// a type that is only forward-declared in the header.
TMDBMovieMoreDetails::TMDBMovieMoreDetails() = default;
TMDBMovieMoreDetails::TMDBMovieMoreDetails(const TMDBMovieMoreDetails&) = default;
TMDBMovieMoreDetails::TMDBMovieMoreDetails(TMDBMovieMoreDetails&&) noexcept = default;
TMDBMovieMoreDetails& TMDBMovieMoreDetails::operator=(const TMDBMovieMoreDetails&) = default;
TMDBMovieMoreDetails& TMDBMovieMoreDetails::operator=(TMDBMovieMoreDetails&&) noexcept = default;
TMDBMovieMoreDetails::~TMDBMovieMoreDetails() = default;

// Throws when genres, runtime, popularity or a non-empty origin_country is missing, or when a
// present "keywords" object lacks its array. The other extras are simply left empty when absent.
TMDBMovieMoreDetails::TMDBMovieMoreDetails(const baseworks::JSONDictionary& json) {
  genresString = genreIds(json);
  if (const auto* k = baseworks::dictionary(json, "keywords")) {
    keywords = baseworks::models<TMDBContentKeyword>(baseworks::required(baseworks::array(*k, "keywords"), "keywords"));
  }
  runTime = baseworks::required(baseworks::number(json, "runtime"), "runtime");
  videos = resultsOf<TMDBVideo>(json, "videos");
  if (const auto* c = baseworks::dictionary(json, "credits")) credits = TMDBContentCreditDetails(*c);
  // A malformed belongs_to_collection throws, because only the movie-level read is wrapped in
  // bestEffort.
  if (const auto* c = baseworks::dictionary(json, "belongs_to_collection")) collection = TMDBCollection(*c);
  certification = usCertification(json);
  logo = TMDBLogoImageProvider::logo(json);
  if (const auto* r = baseworks::dictionary(json, "recommendations")) {
    if (const auto* results = baseworks::array(*r, "results")) recommendations = baseworks::models<TMDBMovie>(*results);
  }
  // Company entries that are not objects or that lack an integer id are skipped.
  if (const auto* list = baseworks::array(json, "production_companies")) {
    for (const auto& entry : *list) {
      const auto* d = entry.if_object();
      if (!d) continue;
      if (auto id = baseworks::integer(*d, "id")) companies.push_back(*id);
    }
  }
  const auto& countries = baseworks::required(baseworks::array(json, "origin_country"), "origin_country");
  // An empty country list is treated as missing. Only the first country is kept, so ["US","GB"]
  // gives "US".
  if (countries.empty()) throw baseworks::MissingKeyError("origin_country");
  originCountry = baseworks::required(baseworks::stringValue(countries.front()), "origin_country");
  popularity = baseworks::required(baseworks::number(json, "popularity"), "popularity");
}

// Without other, the result is a copy of the receiver. Empty text and empty lists count as gaps.
TMDBMovieMoreDetails TMDBMovieMoreDetails::merge(const std::optional<TMDBMovieMoreDetails>& other) const {
  if (!other) return *this;
  using tmdb_merge::filled;
  TMDBMovieMoreDetails out = *this;
  out.genresString = filled(genresString, other->genresString);
  out.keywords = filled(keywords, other->keywords);
  out.companies = filled(companies, other->companies);
  // Non-positive values count as gaps, so a run time of 0 merged with 95 gives 95.
  out.runTime = runTime > 0 ? runTime : other->runTime;
  out.credits = filled(credits, other->credits);
  out.collection = filled(collection, other->collection);
  out.certification = filled(certification, other->certification);
  out.videos = filled(videos, other->videos);
  out.logo = filled(logo, other->logo);
  out.recommendations = filled(recommendations, other->recommendations);
  out.originCountry = filled(originCountry, other->originCountry);
  out.popularity = popularity > 0 ? popularity : other->popularity;
  return out;
}

// Compares every field, unlike TMDBMovie's id-only equality. Recommendations therefore compare
// only the films' ids.
bool TMDBMovieMoreDetails::operator==(const TMDBMovieMoreDetails& o) const {
  return genresString == o.genresString && keywords == o.keywords && companies == o.companies && runTime == o.runTime &&
         credits == o.credits && collection == o.collection && certification == o.certification && videos == o.videos &&
         logo == o.logo && recommendations == o.recommendations && originCountry == o.originCountry &&
         popularity == o.popularity;
}

TMDBMovie::TMDBMovie(const baseworks::JSONDictionary& json) {
  // Every record read from the service is marked recognized.
  recognized = true;
  id = baseworks::required(baseworks::integer(json, "id"), "id");
  title = requiredText(json, "title");
  language = requiredText(json, "original_language");
  originalTitle = baseworks::string(json, "original_title");
  // The original title is kept only when it differs from the title.
  if (originalTitle == title) originalTitle.reset();
  adult = baseworks::required(baseworks::integer(json, "adult"), "adult") != 0;
  overview = requiredText(json, "overview");
  releaseDate = tmdbDate(json, "release_date");
  poster = bestEffort<TMDBPosterImage>(json);
  backdrop = backdropOf(json);
  // The details are read from the same dictionary. List-form records lack fields such as runtime,
  // so they end up with no details instead of failing.
  moreDetails = bestEffort<TMDBMovieMoreDetails>(json);
  voteCount = baseworks::integer(json, "vote_count");
  voteAverage = baseworks::number(json, "vote_average");
  imdbID = baseworks::string(json, "imdb_id");
}

TMDBMovie TMDBMovie::merge(const TMDBMovie& other) const {
  using tmdb_merge::filled;
  TMDBMovie out = *this;
  out.originalTitle = filled(originalTitle, other.originalTitle);
  out.imdbID = filled(imdbID, other.imdbID);
  out.overview = filled(overview, other.overview);
  out.releaseDate = filled(releaseDate, other.releaseDate);
  out.voteCount = filled(voteCount, other.voteCount);
  out.voteAverage = filled(voteAverage, other.voteAverage);
  out.poster = filled(poster, other.poster);
  out.backdrop = filled(backdrop, other.backdrop);
  // When both records have details, the details are merged. When only the other has them, its
  // details are taken whole.
  out.moreDetails = moreDetails ? std::optional(moreDetails->merge(other.moreDetails)) : other.moreDetails;
  return out;
}

// A film's backdrop fallback is its own poster, which may be absent.
std::optional<TMDBPosterImage> backdropFallbackPoster(const TMDBMovie& movie) { return movie.poster; }

TMDBMovieSearchResult::TMDBMovieSearchResult(const baseworks::JSONDictionary& json)
    : id(baseworks::required(baseworks::integer(json, "id"), "id")) {}

namespace {
using Info = TMDBAPIMovieMoreDetailsRequest::AdditionalInformation;
// Maps each extra to its query text, in both directions. releaseDates maps to "release_dates".
constexpr std::array<std::pair<Info, std::string_view>, 7> infoTable{{
    {Info::images, "images"},
    {Info::videos, "videos"},
    {Info::credits, "credits"},
    {Info::keywords, "keywords"},
    {Info::certification, "certification"},
    {Info::releaseDates, "release_dates"},
    {Info::recommendations, "recommendations"},
}};

// An empty set adds no parameter. A std::set orders enum values by declaration, so {credits,
// images} sends "images,credits".
netlace::Parameters appendParameters(const std::set<Info>& append) {
  if (append.empty()) return {};
  return {{"append_to_response", joinedRawValues(append)}};
}
}  // namespace

// Falls back to empty text for a value missing from the table.
std::string_view rawValue(Info info) {
  for (const auto& [i, raw] : infoTable)
    if (i == info) return raw;
  return "";
}
// Matching is exact: "release_dates" gives releaseDates, but "releaseDates" gives nullopt.
std::optional<Info> enumFromRawValue(std::string_view raw, std::type_identity<Info>) {
  for (const auto& [i, text] : infoTable)
    if (text == raw) return i;
  return std::nullopt;
}

TMDBAPIMovieMoreDetailsRequest::TMDBAPIMovieMoreDetailsRequest(std::int64_t movieId,
                                                               std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                                                               const std::set<AdditionalInformation>& append)
    : movieId_(movieId), authenticatedParameters_(std::move(authProvider), appendParameters(append)) {}

// Encoded forms.

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBCollection& c) {
  boost::json::object o{{"id", c.id}, {"name", c.name}};
  baseworks::put(o, "poster", c.poster);
  baseworks::put(o, "backdrop", c.backdrop);
  v = std::move(o);
}
// id and name are required on decode, while poster and backdrop may be absent.
TMDBCollection tag_invoke(boost::json::value_to_tag<TMDBCollection>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBCollection");
  TMDBCollection c;
  c.id = baseworks::take<std::int64_t>(o, "id");
  c.name = baseworks::take<std::string>(o, "name");
  c.poster = baseworks::takeOptional<TMDBPosterImage>(o, "poster");
  c.backdrop = baseworks::takeOptional<TMDBBackdropImage>(o, "backdrop");
  return c;
}

// Videos, logo and recommendations are not encoded, so decoded details always lack them. The genre
// ids are stored under "genres".
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBMovieMoreDetails& d) {
  boost::json::object o{{"genres", d.genresString},
                        {"keywords", baseworks::disassembledJSON(d.keywords)},
                        {"runTime", d.runTime},
                        {"originCountry", d.originCountry},
                        {"companies", baseworks::disassembledJSON(d.companies)},
                        {"popularity", d.popularity}};
  baseworks::put(o, "credits", d.credits);
  baseworks::put(o, "collection", d.collection);
  baseworks::put(o, "certification", d.certification);
  v = std::move(o);
}
TMDBMovieMoreDetails tag_invoke(boost::json::value_to_tag<TMDBMovieMoreDetails>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBMovieMoreDetails");
  TMDBMovieMoreDetails d;
  d.genresString = baseworks::take<std::string>(o, "genres");
  d.keywords = baseworks::take<std::vector<TMDBContentKeyword>>(o, "keywords");
  d.runTime = baseworks::take<double>(o, "runTime");
  d.originCountry = baseworks::take<std::string>(o, "originCountry");
  d.popularity = baseworks::take<double>(o, "popularity");
  // A missing companies list decodes as empty. The other plain fields are required.
  d.companies = baseworks::takeOptional<std::vector<std::int64_t>>(o, "companies").value_or(std::vector<std::int64_t>{});
  d.credits = baseworks::takeOptional<TMDBContentCreditDetails>(o, "credits");
  d.collection = baseworks::takeOptional<TMDBCollection>(o, "collection");
  d.certification = baseworks::takeOptional<TMDBUSCertification>(o, "certification");
  return d;
}

// The encoded form keeps recognized, unlike the service JSON, which never carries it.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBMovie& m) {
  boost::json::object o{{"id", m.id},
                        {"title", m.title},
                        {"adult", m.adult},
                        {"overview", m.overview},
                        {"language", m.language},
                        {"recognized", m.recognized}};
  baseworks::put(o, "originalTitle", m.originalTitle);
  baseworks::put(o, "imdbID", m.imdbID);
  putDate(o, "releaseDate", m.releaseDate);
  baseworks::put(o, "voteCount", m.voteCount);
  baseworks::put(o, "voteAverage", m.voteAverage);
  baseworks::put(o, "poster", m.poster);
  baseworks::put(o, "backdrop", m.backdrop);
  baseworks::put(o, "moreDetails", m.moreDetails);
  v = std::move(o);
}
// recognized is required, so an encoded film must carry the flag.
TMDBMovie tag_invoke(boost::json::value_to_tag<TMDBMovie>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBMovie");
  TMDBMovie m;
  m.id = baseworks::take<std::int64_t>(o, "id");
  m.title = baseworks::take<std::string>(o, "title");
  m.originalTitle = baseworks::takeOptional<std::string>(o, "originalTitle");
  m.imdbID = baseworks::takeOptional<std::string>(o, "imdbID");
  m.adult = baseworks::take<bool>(o, "adult");
  m.overview = baseworks::take<std::string>(o, "overview");
  m.language = baseworks::take<std::string>(o, "language");
  m.releaseDate = takeDate(o, "releaseDate");
  m.voteCount = baseworks::takeOptional<std::int64_t>(o, "voteCount");
  m.voteAverage = baseworks::takeOptional<double>(o, "voteAverage");
  m.poster = baseworks::takeOptional<TMDBPosterImage>(o, "poster");
  m.backdrop = baseworks::takeOptional<TMDBBackdropImage>(o, "backdrop");
  m.moreDetails = baseworks::takeOptional<TMDBMovieMoreDetails>(o, "moreDetails");
  m.recognized = baseworks::take<bool>(o, "recognized");
  return m;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBMovieSearchResult& r) {
  // A search result encodes only its id.
  v = boost::json::object{{"id", r.id}};
}
TMDBMovieSearchResult tag_invoke(boost::json::value_to_tag<TMDBMovieSearchResult>, const boost::json::value& v) {
  return TMDBMovieSearchResult(baseworks::take<std::int64_t>(baseworks::encodedObject(v, "TMDBMovieSearchResult"), "id"));
}

}  // namespace vantry
