/*
 * Builds the app's TV series, season and episode records from TMDB answers, merges two copies of
 * the same record, formats episode labels, and converts each record to and from the app's own JSON
 * encoding. The TMDB JSON constructors read through small anonymous helpers, some of which demand
 * a field while others let it be absent. Each merge keeps this record's identity and passes
 * selected fields through tmdb_merge::filled. The same file defines the process-wide cache stores,
 * the table and query parameters behind the show and season details requests, and the tag_invoke
 * pairs that boost::json calls for encoding.
 */
#include "vantry/tmdb/tv_show.hpp"

#include "baseworks/collections.hpp"
#include "baseworks/construct.hpp"
#include "baseworks/text.hpp"
#include "vantry/tmdb/constants.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace vantry {

namespace {

// Passes the optional text lookup to baseworks::required together with the key, so the result is
// named by the field it came from.
std::string requiredText(const baseworks::JSONDictionary& json, std::string_view key) {
  return baseworks::required(baseworks::string(json, key), key);
}
std::int64_t requiredInteger(const baseworks::JSONDictionary& json, std::string_view key) {
  return baseworks::required(baseworks::integer(json, key), key);
}

// Any std::exception thrown while building the poster from the whole dictionary becomes nullopt. A
// missing or unreadable poster then leaves the show or season without one instead of failing its
// construction.
std::optional<TMDBPosterImage> posterOf(const baseworks::JSONDictionary& json) {
  try {
    return TMDBPosterImage(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "genre_ids" (list answers) as decimal texts, else the ids of the "genres" dictionaries.
std::string showGenres(const baseworks::JSONDictionary& json) {
  // A "genre_ids" array counts only if every element is a signed or unsigned integer. An empty
  // array passes that test and yields "", so "genres" is then not consulted. Any non-integer
  // element sends the code on to "genres".
  if (const auto* ids = baseworks::array(json, "genre_ids")) {
    bool allIntegers = std::all_of(ids->begin(), ids->end(), [](const auto& v) { return v.is_int64() || v.is_uint64(); });
    if (allIntegers) {
      std::string out;
      // Ids above the signed 64-bit range stay as TMDB sent them.
      for (const auto& v : *ids)
        out += (out.empty() ? "" : ",") + (v.is_uint64() ? std::to_string(v.get_uint64()) : std::to_string(v.get_int64()));
      return out;
    }
  }
  // Without a usable "genre_ids", "genres" must be present. Entries lacking an integer "id" are
  // skipped, while an entry that is not an object throws.
  const auto& genres = baseworks::required(baseworks::array(json, "genres"), "genres");
  std::string out;
  for (const auto& g : genres) {
    const auto* d = g.if_object();
    if (!d) throw baseworks::InvalidValueError("genres", "an entry is not an object");
    if (auto id = baseworks::integer(*d, "id")) out += (out.empty() ? "" : ",") + std::to_string(*id);
  }
  return out;
}

// Announced seasons (and some specials) have no air date yet: null or "" reads as absent; any other
// text must be a calendar day.
std::optional<Date> seasonAirDate(const baseworks::JSONDictionary& json) {
  const auto* value = baseworks::find(json, "air_date");
  if (!value || value->is_null()) return std::nullopt;
  const auto* text = value->if_string();
  // A number, boolean, array or object under "air_date" throws rather than being read as absent.
  if (!text) throw baseworks::InvalidValueError("air_date", "neither a text nor null");
  if (text->empty()) return std::nullopt;
  // Parsing goes through TMDBDate's shared formatter, so season dates follow the same day format
  // as the other TMDB dates.
  auto day = TMDBDate::tmdbDateFormatter().date(std::string_view(*text));
  if (!day) throw baseworks::InvalidValueError("air_date", "\"" + std::string(*text) + "\" is not a calendar day");
  return day;
}

// Only the first "content_ratings.results" entry whose "iso_3166_1" is exactly "US" is used;
// non-object entries and other countries are skipped. If that entry has no "rating" text, the
// answer is nullopt and later entries are not examined. Otherwise its text goes through
// enumFromRawValue for TMDBUSCertification.
std::optional<TMDBUSCertification> usContentRating(const baseworks::JSONDictionary& json) {
  const auto* ratings = baseworks::dictionary(json, "content_ratings");
  const auto* results = ratings ? baseworks::array(*ratings, "results") : nullptr;
  if (!results) return std::nullopt;
  for (const auto& entry : *results) {
    const auto* d = entry.if_object();
    if (!d || baseworks::string(*d, "iso_3166_1") != std::optional<std::string>("US")) continue;
    auto rating = baseworks::string(*d, "rating");
    if (!rating) return std::nullopt;
    return enumFromRawValue(std::string_view(*rating), std::type_identity<TMDBUSCertification>{});
  }
  return std::nullopt;
}

}  // namespace

TMDBTVShow::TMDBTVShow(const baseworks::JSONDictionary& json) {
  // A show built from TMDB JSON is marked recognized, while a default-constructed one is not.
  recognized = true;
  // id, name, adult, overview and original_language go through the required helpers. The remaining
  // fields stay absent when TMDB leaves them out, except that showGenres can throw when neither
  // genre form is usable.
  id = requiredInteger(json, "id");
  title = requiredText(json, "name");
  // adult is read as an integer, and any nonzero value counts as adult.
  adult = requiredInteger(json, "adult") != 0;
  overview = requiredText(json, "overview");
  language = requiredText(json, "original_language");
  firstAirDate = tmdbDate(json, "first_air_date");
  poster = posterOf(json);
  if (auto b = baseworks::string(json, "backdrop_path")) backdrop = TMDBBackdropImage(*b);
  // Videos are read only when the answer carries a "videos" dictionary with a "results" array.
  if (const auto* v = baseworks::dictionary(json, "videos")) {
    if (const auto* results = baseworks::array(*v, "results")) videos = baseworks::models<TMDBVideo>(*results);
  }
  // Coming from JSON, genresString is always set, possibly to an empty text, because showGenres
  // either returns a text or throws.
  genresString = showGenres(json);
  voteCount = baseworks::integer(json, "vote_count");
  voteAverage = baseworks::number(json, "vote_average");
  logo = TMDBLogoImageProvider::logo(json);
  certification = usContentRating(json);
  // imdbID is read only from an "external_ids" dictionary.
  if (const auto* external = baseworks::dictionary(json, "external_ids")) imdbID = baseworks::string(*external, "imdb_id");
}

// The copy keeps id, title, adult, language and recognized from this record. Each listed field is
// passed through tmdb_merge::filled with this record's value first and the other's second.
TMDBTVShow TMDBTVShow::merge(const TMDBTVShow& other) const {
  using tmdb_merge::filled;
  TMDBTVShow out = *this;
  out.imdbID = filled(imdbID, other.imdbID);
  out.overview = filled(overview, other.overview);
  out.firstAirDate = filled(firstAirDate, other.firstAirDate);
  out.voteAverage = filled(voteAverage, other.voteAverage);
  out.voteCount = filled(voteCount, other.voteCount);
  out.poster = filled(poster, other.poster);
  out.backdrop = filled(backdrop, other.backdrop);
  out.genresString = filled(genresString, other.genresString);
  out.logo = filled(logo, other.logo);
  out.videos = filled(videos, other.videos);
  out.certification = filled(certification, other.certification);
  return out;
}

// Returns the show's poster unchanged.
std::optional<TMDBPosterImage> backdropFallbackPoster(const TMDBTVShow& show) { return show.poster; }

// id, name, overview and both numbers are required, while air date, runtime and still image may be
// absent.
TMDBTVShowEpisode::TMDBTVShowEpisode(const baseworks::JSONDictionary& json)
    : id(requiredInteger(json, "id")),
      name(requiredText(json, "name")),
      overview(requiredText(json, "overview")),
      airDate(tmdbDate(json, "air_date")),
      episodeNumber(requiredInteger(json, "episode_number")),
      seasonNumber(requiredInteger(json, "season_number")),
      runtime(baseworks::integer(json, "runtime")) {
  if (auto still = baseworks::string(json, "still_path")) stillImage = TMDBStillImage(*still);
}

// An episode with no air date counts as not released. One dated exactly now also does not, since
// the comparison is strict.
bool TMDBTVShowEpisode::released() const { return airDate && *airDate < vantry::now(); }

std::string TMDBTVShowEpisode::numberAndName() const {
  std::string out = std::to_string(episodeNumber);
  if (!name.empty()) out += ". " + name;
  return out;
}

// id, name and both numbers stay from this episode; only overview, air date, still image and
// runtime go through filled with the other episode.
TMDBTVShowEpisode TMDBTVShowEpisode::merge(const TMDBTVShowEpisode& other) const {
  using tmdb_merge::filled;
  TMDBTVShowEpisode out = *this;
  out.overview = filled(overview, other.overview);
  out.airDate = filled(airDate, other.airDate);
  out.stillImage = filled(stillImage, other.stillImage);
  out.runtime = filled(runtime, other.runtime);
  return out;
}

// Unlike an episode's, a season's overview is optional. Its "episodes" array is required and read
// through baseworks::models.
TMDBTVShowSeason::TMDBTVShowSeason(const baseworks::JSONDictionary& json)
    : id(requiredInteger(json, "id")),
      overview(baseworks::string(json, "overview")),
      airDate(seasonAirDate(json)),
      seasonNumber(requiredInteger(json, "season_number")),
      episodes(baseworks::models<TMDBTVShowEpisode>(baseworks::required(baseworks::array(json, "episodes"), "episodes"))),
      poster(posterOf(json)),
      recognized(true) {}

std::string TMDBTVShowSeason::title() const {
  constexpr std::string_view key = "TV Show Season %lu";
  std::string format = baseworks::localized(key);
  // When the localisation lookup returns the key itself, no translation was found, so the English
  // "Season %lu" is used.
  if (format == key) format = "Season %lu";
  std::string number = std::to_string(seasonNumber);
  // Only the first "%lu" is replaced by the decimal number, e.g. seasonNumber 2 gives "Season 2".
  // A translation without the placeholder is returned as it stands.
  if (auto at = format.find("%lu"); at != std::string::npos) return format.replace(at, 3, number);
  return format;
}

TMDBTVShowSeason TMDBTVShowSeason::merge(const TMDBTVShowSeason& other) const {
  TMDBTVShowSeason out = *this;
  out.overview = tmdb_merge::filled(overview, other.overview);
  out.poster = tmdb_merge::filled(poster, other.poster);
  // Pointers into other.episodes stay valid because other is only read during this call. When
  // other repeats an id, emplace keeps the first episode with it.
  std::map<std::int64_t, const TMDBTVShowEpisode*> theirs;
  for (const auto& e : other.episodes) theirs.emplace(e.id, &e);
  std::vector<TMDBTVShowEpisode> merged;
  std::set<std::int64_t> mine;
  // This season's episodes come first, each merged with the other's episode of the same id when
  // there is one. Episodes that only other has are then appended.
  for (const auto& e : episodes) {
    mine.insert(e.id);
    auto it = theirs.find(e.id);
    merged.push_back(it == theirs.end() ? e : e.merge(*it->second));
  }
  for (const auto& e : other.episodes)
    if (!mine.count(e.id)) merged.push_back(e);
  // The final order is by episodeNumber, whatever order either input had.
  out.episodes = baseworks::sorted(std::move(merged), [](const TMDBTVShowEpisode& e) { return e.episodeNumber; });
  return out;
}

std::int64_t TMDBTVShowEpisodeCanvas::uniqueIdentifier(std::int64_t tvShowID, std::int64_t seasonNumber,
                                                       std::int64_t episodeNumber) {
  // Packs the three numbers by shifting, e.g. show 1, season 2 and episode 3 give 65536 + 512 + 3
  // = 66051.
  return (tvShowID << 16) | (seasonNumber << 8) | episodeNumber;
}

std::int64_t TMDBTVShowEpisodeCanvas::uniqueIdentifier() const {
  return uniqueIdentifier(tvShow.id, season.seasonNumber, episode.episodeNumber);
}

std::string TMDBTVShowEpisodeCanvas::shortCanvasTitle() const {
  // Uses the season record's number, with a bullet between the parts, e.g. season 1 and episode 2
  // give "S1 • E2".
  return "S" + std::to_string(season.seasonNumber) + " \u2022 E" + std::to_string(episode.episodeNumber);
}

std::string TMDBTVShowEpisodeCanvas::canvasTitle() const { return shortCanvasTitle() + " - " + episode.name; }

std::string TMDBTVShowEpisodeCanvas::stringRepresentation() const {
  char buffer[64];
  // Takes both numbers from the episode record and pads each to at least two digits. Season 1 and
  // episode 2 give "S01E02", while episode 100 gives "S01E100".
  std::snprintf(buffer, sizeof buffer, "S%02lldE%02lld", static_cast<long long>(episode.seasonNumber),
                static_cast<long long>(episode.episodeNumber));
  return buffer;
}

// Stores.

baseworks::ObjectStorage<TMDBMovie>& TMDBCache::moviesStorage() {
  // Each store is a function-local static, created on first call and shared by every caller for
  // the rest of the process. C++ runs that first initialisation once, even with concurrent
  // callers.
  static baseworks::ObjectStorage<TMDBMovie> s;
  return s;
}
baseworks::ObjectStorage<TMDBCacheEntry<std::vector<TMDBMovie>>>& TMDBCache::moviesCollectionStorage() {
  static baseworks::ObjectStorage<TMDBCacheEntry<std::vector<TMDBMovie>>> s;
  return s;
}
baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBMovieSearchResult>>>& TMDBCache::movieSearchStorage() {
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBMovieSearchResult>>> s;
  return s;
}
baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShow>>>& TMDBCache::tvShowsStorage() {
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShow>>> s;
  return s;
}
baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShowSeason>>>& TMDBCache::tvShowsSeasonStorage() {
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShowSeason>>> s;
  return s;
}
baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShow>>>& TMDBCache::tvShowsSearchStorage() {
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShow>>> s;
  return s;
}
baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShowSeason>>>& TMDBCache::tvShowSeasonsSearchStorage() {
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShowSeason>>> s;
  return s;
}
std::vector<baseworks::CacheDumpable*> TMDBCache::allCaches() {
  // The pointers refer to the static stores above, so they stay valid for the whole process.
  return {&moviesStorage(),         &moviesCollectionStorage(), &movieSearchStorage(),       &tvShowsStorage(),
          &tvShowsSeasonStorage(),  &tvShowsSearchStorage(),    &tvShowSeasonsSearchStorage()};
}

// Requests.

namespace {
using ShowInfo = TMDBAPITVShowDetailsRequest::AdditionalInformation;
// Maps each AdditionalInformation value to the name TMDB expects in append_to_response. Both
// rawValue and enumFromRawValue scan this table.
constexpr std::array<std::pair<ShowInfo, std::string_view>, 6> showInfoTable{{
    {ShowInfo::videos, "videos"},
    {ShowInfo::credits, "credits"},
    {ShowInfo::keywords, "keywords"},
    {ShowInfo::images, "images"},
    {ShowInfo::contentRatings, "content_ratings"},
    {ShowInfo::externalIDs, "external_ids"},
}};

// Images default to English. With a language, the first non-empty part before a '-' replaces that
// default, e.g. "pt-BR" gives language "pt-BR" and include_image_language "pt", and "-BR" gives
// "BR". An empty language text still sets "language" but leaves images on "en".
netlace::Parameters seasonParameters(const std::optional<std::string>& language) {
  netlace::Parameters p{{"include_image_language", "en"}};
  if (!language) return p;
  p["language"] = *language;
  std::size_t start = 0;
  while (start < language->size()) {
    auto end = language->find('-', start);
    if (end == std::string::npos) end = language->size();
    if (end > start) {
      p["include_image_language"] = language->substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  return p;
}
}  // namespace

// All six enumerators appear in the table, so "" is reached only for a value outside the
// enumeration.
std::string_view rawValue(ShowInfo info) {
  for (const auto& [i, raw] : showInfoTable)
    if (i == info) return raw;
  return "";
}

// Matching is exact and case-sensitive, and an unknown text gives nullopt.
std::optional<ShowInfo> enumFromRawValue(std::string_view raw, std::type_identity<ShowInfo>) {
  for (const auto& [i, text] : showInfoTable)
    if (text == raw) return i;
  return std::nullopt;
}

// An empty set adds no append_to_response parameter at all. Otherwise the requested extras are
// passed through joinedRawValues.
TMDBAPITVShowDetailsRequest::TMDBAPITVShowDetailsRequest(std::int64_t tvShowId,
                                                         std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                                                         const std::set<AdditionalInformation>& append)
    : tvShowId_(tvShowId),
      authenticatedParameters_(std::move(authProvider), append.empty() ? netlace::Parameters{}
                                                                       : netlace::Parameters{{"append_to_response", joinedRawValues(append)}}) {}

// The whole show is stored, not just its id, and the query parameters come from
// seasonParameters(language).
TMDBAPITVShowSeasonDetailsRequest::TMDBAPITVShowSeasonDetailsRequest(TMDBTVShow tvShow, std::int64_t seasonNumber,
                                                                     std::optional<std::string> language,
                                                                     std::shared_ptr<const TMDBAPIKeyProvider> authProvider)
    : tvShow_(std::move(tvShow)),
      seasonNumber_(seasonNumber),
      authenticatedParameters_(std::move(authProvider), seasonParameters(language)) {}

// Encoded forms.

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBTVShow& s) {
  // Keys are the app's camelCase names, not TMDB's, and each one must match a key taken in the
  // value_to overload below.
  boost::json::object o{{"id", s.id},
                        {"title", s.title},
                        {"adult", s.adult},
                        {"overview", s.overview},
                        {"language", s.language},
                        {"recognized", s.recognized},
                        {"videos", baseworks::disassembledJSON(s.videos)}};
  // Optional fields go through baseworks::put and putDate, and the decoder reads them back with
  // takeOptional and takeDate under the same names.
  baseworks::put(o, "imdbID", s.imdbID);
  putDate(o, "firstAirDate", s.firstAirDate);
  baseworks::put(o, "voteAverage", s.voteAverage);
  baseworks::put(o, "voteCount", s.voteCount);
  baseworks::put(o, "poster", s.poster);
  baseworks::put(o, "backdrop", s.backdrop);
  baseworks::put(o, "genresString", s.genresString);
  baseworks::put(o, "logo", s.logo);
  baseworks::put(o, "certification", s.certification);
  v = std::move(o);
}
TMDBTVShow tag_invoke(boost::json::value_to_tag<TMDBTVShow>, const boost::json::value& v) {
  // encodedObject receives the type name along with the value.
  const auto& o = baseworks::encodedObject(v, "TMDBTVShow");
  TMDBTVShow s;
  s.id = baseworks::take<std::int64_t>(o, "id");
  s.title = baseworks::take<std::string>(o, "title");
  s.imdbID = baseworks::takeOptional<std::string>(o, "imdbID");
  s.adult = baseworks::take<bool>(o, "adult");
  s.overview = baseworks::take<std::string>(o, "overview");
  s.language = baseworks::take<std::string>(o, "language");
  s.firstAirDate = takeDate(o, "firstAirDate");
  s.voteAverage = baseworks::takeOptional<double>(o, "voteAverage");
  s.voteCount = baseworks::takeOptional<std::int64_t>(o, "voteCount");
  s.poster = baseworks::takeOptional<TMDBPosterImage>(o, "poster");
  s.backdrop = baseworks::takeOptional<TMDBBackdropImage>(o, "backdrop");
  s.genresString = baseworks::takeOptional<std::string>(o, "genresString");
  s.logo = baseworks::takeOptional<TMDBLogo>(o, "logo");
  // recognized is restored as stored, not forced to true as in the TMDB constructor.
  s.recognized = baseworks::take<bool>(o, "recognized");
  s.videos = baseworks::take<std::vector<TMDBVideo>>(o, "videos");
  s.certification = baseworks::takeOptional<TMDBUSCertification>(o, "certification");
  return s;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBTVShowEpisode& e) {
  // Each key here must match one taken in the episode decoder below.
  boost::json::object o{{"id", e.id},
                        {"name", e.name},
                        {"overview", e.overview},
                        {"episodeNumber", e.episodeNumber},
                        {"seasonNumber", e.seasonNumber}};
  putDate(o, "airDate", e.airDate);
  baseworks::put(o, "stillImage", e.stillImage);
  baseworks::put(o, "runtime", e.runtime);
  v = std::move(o);
}
TMDBTVShowEpisode tag_invoke(boost::json::value_to_tag<TMDBTVShowEpisode>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBTVShowEpisode");
  TMDBTVShowEpisode e;
  e.id = baseworks::take<std::int64_t>(o, "id");
  e.name = baseworks::take<std::string>(o, "name");
  e.overview = baseworks::take<std::string>(o, "overview");
  e.airDate = takeDate(o, "airDate");
  e.episodeNumber = baseworks::take<std::int64_t>(o, "episodeNumber");
  e.seasonNumber = baseworks::take<std::int64_t>(o, "seasonNumber");
  e.stillImage = baseworks::takeOptional<TMDBStillImage>(o, "stillImage");
  e.runtime = baseworks::takeOptional<std::int64_t>(o, "runtime");
  return e;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBTVShowSeason& s) {
  // Episodes are nested through disassembledJSON and read back with take of a vector of episodes.
  boost::json::object o{{"id", s.id},
                        {"seasonNumber", s.seasonNumber},
                        {"episodes", baseworks::disassembledJSON(s.episodes)},
                        {"recognized", s.recognized}};
  putDate(o, "airDate", s.airDate);
  baseworks::put(o, "overview", s.overview);
  baseworks::put(o, "poster", s.poster);
  v = std::move(o);
}
TMDBTVShowSeason tag_invoke(boost::json::value_to_tag<TMDBTVShowSeason>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBTVShowSeason");
  TMDBTVShowSeason s;
  s.id = baseworks::take<std::int64_t>(o, "id");
  s.overview = baseworks::takeOptional<std::string>(o, "overview");
  s.airDate = takeDate(o, "airDate");
  s.seasonNumber = baseworks::take<std::int64_t>(o, "seasonNumber");
  s.episodes = baseworks::take<std::vector<TMDBTVShowEpisode>>(o, "episodes");
  s.poster = baseworks::takeOptional<TMDBPosterImage>(o, "poster");
  s.recognized = baseworks::take<bool>(o, "recognized");
  return s;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBTVShowEpisodeCanvas& c) {
  // Each part goes through boost::json::value_from, which picks the tag_invoke overloads above, so
  // the canvas encoding nests all three full records.
  v = boost::json::object{{"tvShow", boost::json::value_from(c.tvShow)},
                          {"season", boost::json::value_from(c.season)},
                          {"episode", boost::json::value_from(c.episode)}};
}
TMDBTVShowEpisodeCanvas tag_invoke(boost::json::value_to_tag<TMDBTVShowEpisodeCanvas>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBTVShowEpisodeCanvas");
  // Decodes in the member order show, season, episode, matching the aggregate initialisation.
  return TMDBTVShowEpisodeCanvas{baseworks::take<TMDBTVShow>(o, "tvShow"), baseworks::take<TMDBTVShowSeason>(o, "season"),
                                 baseworks::take<TMDBTVShowEpisode>(o, "episode")};
}

}  // namespace vantry
