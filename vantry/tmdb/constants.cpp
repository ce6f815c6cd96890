/*
 * Gives the TMDB and YouTube base addresses, each built on the first call and then kept in a
 * function-local static. It also reads and writes TMDB date texts through one shared day formatter
 * and the foundation date parser. tmdbDate and tmdbTimestampOrDate first take the text from a JSON
 * dictionary key, and return absent when that key yields no text.
 */
#include "vantry/tmdb/constants.hpp"

#include "vantry/foundation/service_bases.hpp"

namespace vantry {

const std::string& TMDBAPIConstants::baseURL() {
  static const std::string value = *serviceBaseAddress("tmdb");
  return value;
}

const std::string& TMDBAPIConstants::imageBaseURL() {
  static const std::string value = *serviceBaseAddress("tmdb-image");
  return value;
}

const std::string& TMDBAPIConstants::youtubeBaseURL() {
  static const std::string value = "https://www.youtube.com/";
  return value;
}

const std::string& TMDBAPIConstants::youtubeThumbnailBaseURL() {
  static const std::string value = "https://img.youtube.com/vi/";
  return value;
}

std::optional<Date> TMDBDateFormatter::date(std::string_view text) const { return parseDate(DateText::tmdbDay, text); }

std::string TMDBDateFormatter::string(Date d) const { return formatDate(DateText::tmdbDay, d); }

const TMDBDateFormatter& TMDBDate::tmdbDateFormatter() {
  static const TMDBDateFormatter formatter;
  return formatter;
}

std::optional<Date> tmdbDate(const baseworks::JSONDictionary& json, std::string_view key) {
  auto text = baseworks::string(json, key);
  if (!text) return std::nullopt;
  return TMDBDate::tmdbDateFormatter().date(*text);
}

std::optional<Date> tmdbTimestamp(std::string_view text) { return parseDate(DateText::tmdbInstant, text); }

std::optional<Date> tmdbTimestampOrDate(const baseworks::JSONDictionary& json, std::string_view key) {
  auto text = baseworks::string(json, key);
  if (!text) return std::nullopt;
  // The instant form is tried first. A plain "yyyy-MM-dd" text fails it and falls through to the
  // calendar-day reading.
  if (auto instant = tmdbTimestamp(*text)) return instant;
  return TMDBDate::tmdbDateFormatter().date(*text);
}

}  // namespace vantry
