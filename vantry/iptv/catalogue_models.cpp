/*
 * Turns the provider's catalogue answers into models for live channels, films, series, episodes
 * and categories, and gives films, series, episodes and categories an encoded form, some of them
 * also a hash. Reading from the provider tolerates loose input: ids under any of several keys,
 * artwork links kept only when they parse as an address, episode lists in two shapes, modification
 * dates as seconds or text; fields a model cannot do without throw instead. The encoded forms use
 * the models' own field names and are read back with take and takeOptional, so each writer and its
 * reader must list the same keys. Regular expressions are compiled on first use and shared by the
 * TMDB and year readers.
 */
#include "vantry/iptv/catalogue_models.hpp"

#include "baseworks/collections.hpp"
#include "baseworks/construct.hpp"
#include "baseworks/regex.hpp"
#include "baseworks/text.hpp"
#include "tidemark/namewise.hpp"
#include "vantry/foundation/date.hpp"
#include "baseworks/hashing.hpp"

#include <boost/url.hpp>

#include <array>
#include <charconv>
#include <initializer_list>

namespace vantry {

using namespace baseworks;

namespace {

// The first key, in order, whose integer is present and at least 1.
std::optional<std::int64_t> firstPositiveInteger(const JSONDictionary& json, std::initializer_list<std::string_view> keys) {
  // Keys are tried in the order given and a zero or negative id is skipped: {"tmdb": 0, "tmdb_id":
  // 42} gives 42, and all keys absent or below 1 give nothing.
  for (auto key : keys) {
    if (auto v = integer(json, key); v && *v >= 1) return v;
  }
  return std::nullopt;
}

// Whole text as a decimal integer (an optional "+"); nothing else.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Group 1 of the first match, read as a decimal; a pattern that failed to compile, no match, or an
// unmatched group gives nothing rather than throwing.
std::optional<std::int64_t> firstCapture(const Regex* regex, std::string_view text) {
  if (!regex) return std::nullopt;
  auto match = regex->firstMatch(text);
  if (!match || match->groups.size() < 2 || !(*match)[1]) return std::nullopt;
  return decimal(*(*match)[1]);
}

// Compiled once; a pattern that failed to compile stays absent.
const Regex* compiledOnce(std::string_view pattern) {
  try {
    return new Regex(pattern);
  } catch (const RegexError&) {
    return nullptr;
  }
}
const Regex* tmdbRegularExpression() {
  // The function-local static runs compiledOnce on the first call only, and the language makes
  // that initialization happen once even with concurrent callers; the pattern takes the digits
  // between a slash and an underscore, so ".../550_b.jpg" gives 550.
  static const Regex* regex = compiledOnce(R"(/(\d+)_)");
  return regex;
}
const Regex* yearRegularExpression() {
  // Four leading digits followed by a hyphen: "2015-03-02" gives 2015, "15-03-02" gives nothing.
  static const Regex* regex = compiledOnce(R"(^(\d{4})-)");
  return regex;
}

// "yyyy-MM-dd HH:mm:ss" in UTC to seconds since 1970.
std::optional<std::int64_t> lastModifiedSeconds(std::string_view text) {
  // The cast drops any fraction of a second; "2024-01-15 12:00:00" reads as 1705320000.
  auto date = parseDate(DateText::iptvLastModified, text);
  if (!date) return std::nullopt;
  return static_cast<std::int64_t>(timeIntervalSince1970(*date));
}

// Every element a dictionary, or absent (a list with anything else is not a list of dictionaries).
const JSONArray* arrayOfDictionaries(const JSONValue& value) {
  // An empty list passes, since no element fails the check.
  const JSONArray* a = value.if_array();
  if (!a) return nullptr;
  for (const auto& e : *a)
    if (!e.is_object()) return nullptr;
  return a;
}

// Episodes come either as a dictionary from season-number text to a list, or as a list of lists;
// both end as a map from season to episodes holding only seasons numbered 1 or more.
IPTVAPISeries::SeasonEpisodes readSeasonEpisodes(const JSONDictionary& json) {
  IPTVAPISeries::SeasonEpisodes out;
  const JSONValue* episodes = find(json, "episodes");
  if (!episodes) return out;
  if (const JSONDictionary* bySeason = episodes->if_object()) {
    for (const auto& entry : *bySeason) {
      // Keys go through decimal, so "01" and "1" both mean season 1 and the later one replaces the
      // earlier; a key such as "S1", season 0, or a value that is not a list of dictionaries drops
      // just that season.
      auto season = decimal(entry.key());
      const JSONArray* list = arrayOfDictionaries(entry.value());
      if (!season || *season < 1 || !list) continue;
      out[*season] = models<IPTVAPISeriesEpisode>(*list);
    }
  } else if (const JSONArray* lists = episodes->if_array()) {
    std::vector<IPTVAPISeriesEpisode> all;
    for (const auto& inner : *lists) {
      // One bad inner list rejects the whole answer, and this is checked before any episode is
      // built, so nothing partial is returned.
      if (!arrayOfDictionaries(inner)) return out;  // not a list of lists of dictionaries
    }
    for (const auto& inner : *lists) {
      auto some = models<IPTVAPISeriesEpisode>(inner.get_array());
      all.insert(all.end(), some.begin(), some.end());
    }
    if (all.empty()) return out;
    // In this shape the season comes from each episode's own seasonNumber; episodes with none, or
    // one below 1, are dropped.
    for (auto& [season, group] : baseworks::group(all, [](const IPTVAPISeriesEpisode& e) { return e.seasonNumber; })) {
      if (season && *season >= 1) out[*season] = std::move(group);
    }
  }
  return out;
}

std::optional<std::int64_t> readAirYear(const JSONDictionary& info, const JSONDictionary& json) {
  // A non-empty releaseDate in info decides alone: if its year cannot be read the result is
  // absent, with no fallback to the seasons.
  if (auto release = nonEmptyString(info, "releaseDate")) return firstCapture(yearRegularExpression(), *release);
  std::optional<std::string> remembered;
  // The seasons list is scanned while numbers stay at 1 or below, keeping the air_date of the last
  // season 1 seen: [{0}, {1, "2015-03-02"}, {2}] gives 2015, while a list starting with season 2,
  // or an entry with no number, stops the scan.
  if (const JSONArray* seasons = array(json, "seasons"); seasons && arrayOfDictionaries(*find(json, "seasons"))) {
    for (const auto& element : *seasons) {
      const JSONDictionary& season = element.get_object();
      auto number = integer(season, "season_number");
      if (!number || *number > 1) break;
      if (*number == 1) remembered = string(season, "air_date");
    }
  }
  if (!remembered) return std::nullopt;
  return firstCapture(yearRegularExpression(), *remembered);
}

}  // namespace

// In this file it reads the id out of a series backdrop path when no positive id field exists.
std::optional<std::int64_t> extractTMDBID(std::string_view text) { return firstCapture(tmdbRegularExpression(), text); }

namespace {
// Bytes of a host name (1) and of a path (2) that need no checking.
constexpr auto plainAddressBytes = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letterOrDigit || c == '.' || c == '-') table[c] |= 1;
    if (letterOrDigit || c == '.' || c == '-' || c == '_' || c == '~' || c == '/') table[c] |= 2;
  }
  return table;
}();

// "http(s)://" + a host name with a letter + a path of unreserved characters and "/": always a
// valid address, so the common artwork links skip the full parse. Anything else takes it.
bool plainWebAddress(std::string_view text) {
  if (text.starts_with("https://")) text.remove_prefix(8);
  else if (text.starts_with("http://")) text.remove_prefix(7);
  else return false;
  std::size_t i = 0;
  bool letter = false;
  for (; i < text.size() && text[i] != '/'; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!(plainAddressBytes[c] & 1)) return false;
    letter = letter || (c > '9');
  }
  if (!letter) return false;
  // A port, query, fragment or percent escape also sends the text to the full parse, which may
  // still accept it.
  for (; i < text.size(); ++i)
    if (!(plainAddressBytes[static_cast<unsigned char>(text[i])] & 2)) return false;
  return true;
}

// Absent and empty texts are never links; boost::urls::parse_uri_reference also accepts relative
// references, so "poster.jpg" passes while "a b" (a space) does not.
bool isURLText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return false;
  return plainWebAddress(*text) || boost::urls::parse_uri_reference(*text).has_value();
}
}  // namespace

// Returns the same text when isURLText accepts it, otherwise nothing.
std::optional<std::string> urlText(const std::optional<std::string>& text) {
  if (!isURLText(text)) return std::nullopt;
  return text;
}

// Same test, but moves the text out instead of copying it.
std::optional<std::string> urlText(std::optional<std::string>&& text) {
  if (!isURLText(text)) return std::nullopt;
  return std::move(text);
}

// ---- extension ----------------------------------------------------------------------------------

std::string_view rawValue(IPTVAPIVideoExtension extension) {
  // The same texts serve for matching read values and for the encoded form.
  switch (extension) {
    case IPTVAPIVideoExtension::mkv: return "mkv";
    case IPTVAPIVideoExtension::mp4: return "mp4";
    case IPTVAPIVideoExtension::avi: return "avi";
    case IPTVAPIVideoExtension::ts: return "ts";
    case IPTVAPIVideoExtension::vod: return "vod";
  }
  // Reached only for a value outside the five enumerators; the empty text matches none of them, so
  // it never reads back.
  return "";
}

// Exact, case-sensitive comparison against each rawValue: "mkv" matches, "MKV" and "mkv " do not.
std::optional<IPTVAPIVideoExtension> enumFromRawValue(std::string_view raw, std::type_identity<IPTVAPIVideoExtension>) {
  for (auto e : {IPTVAPIVideoExtension::mkv, IPTVAPIVideoExtension::mp4, IPTVAPIVideoExtension::avi,
                 IPTVAPIVideoExtension::ts, IPTVAPIVideoExtension::vod})
    if (rawValue(e) == raw) return e;
  return std::nullopt;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, IPTVAPIVideoExtension extension) {
  json = rawValue(extension);
}

// Any other JSON type, or a text that is none of the five, throws InvalidValueError under the key
// streamExtension.
IPTVAPIVideoExtension tag_invoke(boost::json::value_to_tag<IPTVAPIVideoExtension>, const boost::json::value& json) {
  if (const auto* s = json.if_string()) {
    if (auto e = enumFromRawValue(std::string_view(*s), std::type_identity<IPTVAPIVideoExtension>{})) return *e;
    throw InvalidValueError("streamExtension", "unknown container \"" + std::string(*s) + "\"");
  }
  throw InvalidValueError("streamExtension", "not a text");
}

// ---- live stream ----------------------------------------------------------------------------------

namespace {
// A text read in place; absent or not a text throws as required(string(...)) does.
std::string_view requiredText(const JSONDictionary& json, std::string_view key) {
  // The view points into json and is valid only while that dictionary lives; the constructor below
  // hands it straight to ChannelInformation.
  const JSONValue* v = find(json, key);
  if (!v || !v->is_string()) throw MissingKeyError(std::string(key));
  return v->get_string();
}
}  // namespace

// name, category_id and stream_id are required; added and tv_archive_duration default to 0, and a
// stream_icon that is not an address is dropped rather than rejecting the channel.
IPTVAPIBasicLiveStream::IPTVAPIBasicLiveStream(const JSONDictionary& json)
    : info_(std::make_shared<const ChannelInformation>(requiredText(json, "name"))),
      added_(integer(json, "added").value_or(0)),
      categoryId_(required(integer(json, "category_id"), "category_id")),
      streamId_(required(integer(json, "stream_id"), "stream_id")),
      streamIcon_(urlText(string(json, "stream_icon"))),
      streamEPGChannel_(string(json, "epg_channel_id")),
      catchupHoursDurationAvailability_(integer(json, "tv_archive_duration").value_or(0)) {}

IPTVAPIBasicLiveStream::IPTVAPIBasicLiveStream(std::string_view name, std::int64_t added, std::int64_t categoryId,
                                               std::int64_t streamId, std::optional<std::string> streamIcon,
                                               std::optional<std::string> streamEPGChannel,
                                               std::int64_t catchupHoursDurationAvailability)
    : info_(std::make_shared<const ChannelInformation>(name)),
      added_(added),
      categoryId_(categoryId),
      streamId_(streamId),
      streamIcon_(std::move(streamIcon)),
      streamEPGChannel_(std::move(streamEPGChannel)),
      catchupHoursDurationAvailability_(catchupHoursDurationAvailability) {}

// ---- films ---------------------------------------------------------------------------------------

IPTVAPIBasicVideo::IPTVAPIBasicVideo(std::int64_t id, std::string name, std::optional<std::int64_t> categoryId,
                                     IPTVAPIVideoExtension streamExtension, std::optional<std::int64_t> tmdbID,
                                     std::optional<std::string> posterURL, std::optional<std::int64_t> releaseYear,
                                     std::int64_t additionTimestamp)
    : id(id),
      name(std::move(name)),
      categoryId(categoryId),
      streamExtension(streamExtension),
      tmdbID(tmdbID),
      posterURL(std::move(posterURL)),
      releaseYear(releaseYear),
      additionTimestamp(additionTimestamp) {}

// stream_id, name, container_extension and added are required; the TMDB id is the first positive
// one of four spellings, and an empty stream_icon counts as absent before the address check.
IPTVAPIBasicVideo::IPTVAPIBasicVideo(const JSONDictionary& json)
    : id(required(integer(json, "stream_id"), "stream_id")),
      name(required(string(json, "name"), "name")),
      categoryId(integer(json, "category_id")),
      streamExtension(required(enumValue<IPTVAPIVideoExtension>(json, "container_extension"), "container_extension")),
      tmdbID(firstPositiveInteger(json, {"tmdb", "tmdb_id", "tmdbId", "tmdbID"})),
      posterURL(urlText(nonEmptyString(json, "stream_icon"))),
      releaseYear(integer(json, "year")),
      additionTimestamp(required(integer(json, "added"), "added")) {}

IPTVAPIVideo::IPTVAPIVideo(std::int64_t id, std::string name, std::optional<std::int64_t> categoryId,
                           IPTVAPIVideoExtension streamExtension, std::optional<std::int64_t> tmdbID,
                           std::optional<std::string> posterURL)
    : id(id),
      name(std::move(name)),
      categoryId(categoryId),
      streamExtension(streamExtension),
      tmdbID(tmdbID),
      posterURL(std::move(posterURL)) {}

IPTVAPIVideo::IPTVAPIVideo(const IPTVAPIBasicVideo& v)
    : IPTVAPIVideo(v.id, v.name, v.categoryId, v.streamExtension, v.tmdbID, v.posterURL) {}

// Fields come from movie_data, which is required, while info is optional and only supplies a
// fallback name, the TMDB id and the poster.
IPTVAPIVideo::IPTVAPIVideo(const JSONDictionary& json) {
  const JSONDictionary& movie = required(dictionary(json, "movie_data"), "movie_data");
  const JSONDictionary* info = dictionary(json, "info");
  id = required(integer(movie, "stream_id"), "stream_id");
  auto movieName = string(movie, "name");
  // A non-empty name in movie_data wins, then info's name even if empty; failing both,
  // movie_data's empty name is kept and an absent one throws through required.
  if (movieName && !movieName->empty()) {
    name = *movieName;
  } else if (auto infoName = info ? string(*info, "name") : std::nullopt) {
    name = *infoName;
  } else {
    name = required(movieName, "name");
  }
  categoryId = integer(movie, "category_id");
  streamExtension = required(enumValue<IPTVAPIVideoExtension>(movie, "container_extension"), "container_extension");
  if (info) {
    // Key order differs from the list reader: {"tmdb": 5, "tmdb_id": 7} gives 7 here but 5 in
    // IPTVAPIBasicVideo.
    tmdbID = firstPositiveInteger(*info, {"tmdb_id", "tmdb", "tmdbId", "tmdbID"});
    posterURL = urlText(string(*info, "movie_image"));
  }
}

// ---- series ---------------------------------------------------------------------------------------

IPTVAPIBasicSeries::IPTVAPIBasicSeries(std::int64_t id, std::optional<std::int64_t> tmdbID, std::int64_t lastModified,
                                       std::optional<std::int64_t> categoryID)
    : id(id), tmdbID(tmdbID), lastModified(lastModified), categoryID(categoryID) {}

// series_id is required; last_modified may be an integer of seconds or a text in the date format,
// and anything else throws TextError instead of MissingKeyError.
IPTVAPIBasicSeries::IPTVAPIBasicSeries(const JSONDictionary& json)
    : id(required(integer(json, "series_id"), "series_id")),
      tmdbID(firstPositiveInteger(json, {"tmdb", "tmdb_id"})),
      categoryID(integer(json, "category_id")) {
  if (auto seconds = integer(json, "last_modified")) {
    lastModified = *seconds;
  } else if (auto text = string(json, "last_modified"); text && lastModifiedSeconds(*text)) {
    lastModified = *lastModifiedSeconds(*text);
  } else {
    throw TextError("series_last_modified_invalid_format");
  }
}

IPTVAPIMediaCategory::IPTVAPIMediaCategory(const JSONDictionary& json)
    : id(required(integer(json, "category_id"), "category_id")),
      name(required(string(json, "category_name"), "category_name")) {}

IPTVAPISeriesEpisode::IPTVAPISeriesEpisode(std::int64_t id, std::int64_t number, std::optional<std::int64_t> seasonNumber,
                                           IPTVAPIVideoExtension streamExtension)
    : id(id), number(number), seasonNumber(seasonNumber), streamExtension(streamExtension) {}

// id, title and container_extension are required; when Namewise recognises an episode in the
// title, its season and episode numbers are used and episode_num and season are ignored, otherwise
// episode_num is required and season optional.
IPTVAPISeriesEpisode::IPTVAPISeriesEpisode(const JSONDictionary& json)
    : id(required(integer(json, "id"), "id")),
      streamExtension(required(enumValue<IPTVAPIVideoExtension>(json, "container_extension"), "container_extension")) {
  auto metadata = tidemark::Namewise::videoMetadataForName(required(string(json, "title"), "title"), nullptr);
  if (metadata.isEpisode()) {
    seasonNumber = metadata.seasonNumber;
    number = *metadata.episodeNumber;
  } else {
    number = required(integer(json, "episode_num"), "episode_num");
    seasonNumber = integer(json, "season");
  }
}

IPTVAPISeries::IPTVAPISeries(std::string name, std::optional<std::int64_t> categoryId, std::optional<std::int64_t> tmdbID,
                             std::optional<std::string> posterURL, std::int64_t lastModified,
                             std::optional<std::int64_t> airYear, SeasonEpisodes seasonEpisodes)
    : name(std::move(name)),
      categoryId(categoryId),
      tmdbID(tmdbID),
      posterURL(std::move(posterURL)),
      lastModified(lastModified),
      airYear(airYear),
      seasonEpisodes(std::move(seasonEpisodes)) {}

namespace {
// Looked up again by each initializer that needs it; a missing info throws MissingKeyError("info")
// from the first of them.
const JSONDictionary& seriesInfo(const JSONDictionary& json) { return required(dictionary(json, "info"), "info"); }

// Falls back to the id inside the first backdrop path, e.g. "/550_b.jpg" gives 550, only when tmdb
// and tmdb_id give nothing positive.
std::optional<std::int64_t> seriesTMDBID(const JSONDictionary& info) {
  if (auto id = firstPositiveInteger(info, {"tmdb", "tmdb_id"})) return id;
  // Only a list made entirely of texts counts; any other value is an empty list.
  const JSONArray* paths = array(info, "backdrop_path");
  if (!paths || paths->empty()) return std::nullopt;
  for (const auto& p : *paths)
    if (!p.is_string()) return std::nullopt;
  return extractTMDBID(std::string_view(paths->front().get_string()));
}
}  // namespace

// Unlike IPTVAPIBasicSeries, a last_modified that integer cannot read becomes 0 here instead of
// throwing; a cover that is not an address is dropped.
IPTVAPISeries::IPTVAPISeries(const JSONDictionary& json)
    : name(required(string(seriesInfo(json), "name"), "name")),
      categoryId(integer(seriesInfo(json), "category_id")),
      tmdbID(seriesTMDBID(seriesInfo(json))),
      posterURL(urlText(string(seriesInfo(json), "cover"))),
      lastModified(integer(seriesInfo(json), "last_modified").value_or(0)),
      airYear(readAirYear(seriesInfo(json), json)),
      seasonEpisodes(readSeasonEpisodes(json)) {}

// Only seasons present in seasonEpisodes appear, so a season whose entries were all dropped on
// reading is absent.
std::vector<std::int64_t> IPTVAPISeries::seasons() const {
  std::vector<std::int64_t> out;
  for (const auto& [season, episodes] : seasonEpisodes) out.push_back(season);  // a std::map is ascending
  return out;
}

// ---- encoded forms ---------------------------------------------------------------------------------

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVAPIBasicVideo& v) {
  // Keys are the model's field names; the matching reader below takes the same names, so a key
  // renamed in one must be renamed in the other.
  JSONDictionary o;
  put(o, "id", v.id);
  put(o, "name", v.name);
  put(o, "categoryId", v.categoryId);
  put(o, "streamExtension", v.streamExtension);
  put(o, "tmdbID", v.tmdbID);
  put(o, "posterURL", v.posterURL);
  put(o, "releaseYear", v.releaseYear);
  put(o, "additionTimestamp", v.additionTimestamp);
  json = std::move(o);
}

IPTVAPIBasicVideo tag_invoke(boost::json::value_to_tag<IPTVAPIBasicVideo>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "IPTVAPIBasicVideo");
  // take serves the fields the constructor requires and takeOptional the optional ones, matching
  // the written keys one for one.
  return IPTVAPIBasicVideo(take<std::int64_t>(o, "id"), take<std::string>(o, "name"),
                           takeOptional<std::int64_t>(o, "categoryId"), take<IPTVAPIVideoExtension>(o, "streamExtension"),
                           takeOptional<std::int64_t>(o, "tmdbID"), takeOptional<std::string>(o, "posterURL"),
                           takeOptional<std::int64_t>(o, "releaseYear"), take<std::int64_t>(o, "additionTimestamp"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVAPIBasicSeries& s) {
  JSONDictionary o;
  put(o, "id", s.id);
  put(o, "tmdbID", s.tmdbID);
  put(o, "lastModified", s.lastModified);
  put(o, "categoryID", s.categoryID);
  json = std::move(o);
}

IPTVAPIBasicSeries tag_invoke(boost::json::value_to_tag<IPTVAPIBasicSeries>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "IPTVAPIBasicSeries");
  return IPTVAPIBasicSeries(take<std::int64_t>(o, "id"), takeOptional<std::int64_t>(o, "tmdbID"),
                            take<std::int64_t>(o, "lastModified"), takeOptional<std::int64_t>(o, "categoryID"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVAPIMediaCategory& c) {
  JSONDictionary o;
  put(o, "id", c.id);
  put(o, "name", c.name);
  json = std::move(o);
}

IPTVAPIMediaCategory tag_invoke(boost::json::value_to_tag<IPTVAPIMediaCategory>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "IPTVAPIMediaCategory");
  return IPTVAPIMediaCategory(take<std::int64_t>(o, "id"), take<std::string>(o, "name"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVAPIVideo& v) {
  JSONDictionary o;
  put(o, "id", v.id);
  put(o, "name", v.name);
  put(o, "categoryId", v.categoryId);
  put(o, "streamExtension", v.streamExtension);
  put(o, "tmdbID", v.tmdbID);
  put(o, "posterURL", v.posterURL);
  json = std::move(o);
}

IPTVAPIVideo tag_invoke(boost::json::value_to_tag<IPTVAPIVideo>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "IPTVAPIVideo");
  return IPTVAPIVideo(take<std::int64_t>(o, "id"), take<std::string>(o, "name"),
                      takeOptional<std::int64_t>(o, "categoryId"), take<IPTVAPIVideoExtension>(o, "streamExtension"),
                      takeOptional<std::int64_t>(o, "tmdbID"), takeOptional<std::string>(o, "posterURL"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVAPISeriesEpisode& e) {
  JSONDictionary o;
  put(o, "id", e.id);
  put(o, "number", e.number);
  put(o, "seasonNumber", e.seasonNumber);
  put(o, "streamExtension", e.streamExtension);
  json = std::move(o);
}

IPTVAPISeriesEpisode tag_invoke(boost::json::value_to_tag<IPTVAPISeriesEpisode>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "IPTVAPISeriesEpisode");
  return IPTVAPISeriesEpisode(take<std::int64_t>(o, "id"), take<std::int64_t>(o, "number"),
                              takeOptional<std::int64_t>(o, "seasonNumber"),
                              take<IPTVAPIVideoExtension>(o, "streamExtension"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVAPISeries& s) {
  JSONDictionary o;
  put(o, "name", s.name);
  put(o, "categoryId", s.categoryId);
  put(o, "tmdbID", s.tmdbID);
  put(o, "posterURL", s.posterURL);
  put(o, "lastModified", s.lastModified);
  put(o, "airYear", s.airYear);
  JSONDictionary seasons;
  // Season numbers become decimal texts as keys, since JSON object keys are texts: season 2 is
  // stored under "2".
  for (const auto& [season, episodes] : s.seasonEpisodes) seasons[std::to_string(season)] = disassembledJSON(episodes);
  o["seasonEpisodes"] = std::move(seasons);
  json = std::move(o);
}

// Season keys are read back with decimal, so "2" gives 2; a key that is not a number throws
// InvalidValueError, and unlike the provider reader, season numbers below 1 are kept.
IPTVAPISeries tag_invoke(boost::json::value_to_tag<IPTVAPISeries>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "IPTVAPISeries");
  const JSONValue* seasonsValue = find(o, "seasonEpisodes");
  const JSONDictionary* seasons = seasonsValue ? seasonsValue->if_object() : nullptr;
  // A seasonEpisodes that is absent or not a dictionary is reported as missing.
  if (!seasons) throw MissingKeyError("seasonEpisodes");
  IPTVAPISeries::SeasonEpisodes episodes;
  for (const auto& entry : *seasons) {
    auto season = decimal(entry.key());
    if (!season) throw InvalidValueError("seasonEpisodes", "season key \"" + std::string(entry.key()) + "\" is not a number");
    episodes[*season] = boost::json::value_to<std::vector<IPTVAPISeriesEpisode>>(entry.value());
  }
  return IPTVAPISeries(take<std::string>(o, "name"), takeOptional<std::int64_t>(o, "categoryId"),
                       takeOptional<std::int64_t>(o, "tmdbID"), takeOptional<std::string>(o, "posterURL"),
                       take<std::int64_t>(o, "lastModified"), takeOptional<std::int64_t>(o, "airYear"),
                       std::move(episodes));
}

}  // namespace vantry

using baseworks::hashFields;

// Each of these hashes combines the same fields its encoded form carries, in the same order.
std::size_t std::hash<vantry::IPTVAPIBasicVideo>::operator()(const vantry::IPTVAPIBasicVideo& v) const noexcept {
  return hashFields(v.id, v.name, v.categoryId, v.streamExtension, v.tmdbID, v.posterURL, v.releaseYear,
                    v.additionTimestamp);
}
std::size_t std::hash<vantry::IPTVAPIBasicSeries>::operator()(const vantry::IPTVAPIBasicSeries& s) const noexcept {
  return hashFields(s.id, s.tmdbID, s.lastModified, s.categoryID);
}
std::size_t std::hash<vantry::IPTVAPIMediaCategory>::operator()(const vantry::IPTVAPIMediaCategory& c) const noexcept {
  return hashFields(c.id, c.name);
}
std::size_t std::hash<vantry::IPTVAPIVideo>::operator()(const vantry::IPTVAPIVideo& v) const noexcept {
  return hashFields(v.id, v.name, v.categoryId, v.streamExtension, v.tmdbID, v.posterURL);
}
