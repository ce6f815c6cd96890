#pragma once
// TMDB service constants and the shared "yyyy-MM-dd" date formatter.

#include "vantry/foundation/date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantry {

struct TMDBAPIConstants {
  // HTTPS: the API key travels in the query, so it must never cross the network in the clear.
  static const std::string& baseURL();
  static const std::string& imageBaseURL();
  static const std::string& youtubeBaseURL();
  // Video thumbnails: this base, the video key, then "/maxresdefault.jpg".
  static const std::string& youtubeThumbnailBaseURL();
};

// Reads and prints TMDB's calendar dates ("yyyy-MM-dd") at midnight in the device's current zone.
class TMDBDateFormatter {
 public:
  // Absent unless the text is exactly four digits, "-", two digits, "-", two digits naming a real day.
  std::optional<Date> date(std::string_view text) const;
  std::string string(Date date) const;
};

struct TMDBDate {
  static const TMDBDateFormatter& tmdbDateFormatter();
};

// A dictionary text read with the TMDB date formatter; absent when missing or unparsable.
std::optional<Date> tmdbDate(const baseworks::JSONDictionary& json, std::string_view key);
// An instant TMDB writes as "yyyy-MM-ddTHH:mm:ss", optional fraction, then "Z" or "+hh:mm"
// ("2016-10-31T14:00:05.000Z"); absent when the text is not one.
std::optional<Date> tmdbTimestamp(std::string_view text);
// A dictionary text that is an instant (tmdbTimestamp) or a calendar day (the date formatter).
std::optional<Date> tmdbTimestampOrDate(const baseworks::JSONDictionary& json, std::string_view key);

}  // namespace vantry
