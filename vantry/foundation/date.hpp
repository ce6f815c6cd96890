#pragma once
// Dates: an instant held as seconds since 1970 in a double, so values far beyond the 64-bit
// nanosecond range (tens of thousands of years) stay representable.

#include "baseworks/json.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace vantry {

using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

inline Date dateWithTimeIntervalSince1970(double seconds) { return Date(std::chrono::duration<double>(seconds)); }
inline double timeIntervalSince1970(Date date) { return date.time_since_epoch().count(); }
Date toDate(std::chrono::system_clock::time_point tp);
// The present instant by the device context's clock.
Date now();

// The instant n × 1000 seconds after 1970 (the product, not n). Throws std::out_of_range when the
// product does not fit a signed 64-bit integer.
Date dateWithSecondsSince1970(std::int64_t n);

// Throws std::out_of_range naming `what` when the date is not a number or lies beyond the years 1 to
// 9999 that the kit's date texts hold: such a date has no text.
void requireWritableDate(Date date, std::string_view what);

// Seconds since 1970 of the present wall-clock time of the zone read as UTC (now plus the zone's
// offset from GMT). A null zone throws std::invalid_argument.
double currentTimeIntervalSince1970(const date::time_zone* zone);
double currentTimeIntervalSince1970(const std::string& zoneName);

// Parses "yyyyMMddHHmmss Z" (fourteen digits, a blank, a numeric offset such as +0100).
std::optional<Date> iso8601FromString(std::string_view text);
// The date printed as "yyyyMMddHHmmss Z" in the device's current zone; throws as requireWritableDate.
std::string iso8601String(Date date);
// The date plus the device zone's offset from GMT at that date.
Date UTCToCurrentTime(Date date);
// Seconds dropped, minutes moved to the nearest multiple of five (in the device's zone).
Date roundedToNearestFiveMinutes(Date date);
// "YYYY-MM-DDTHH:MM:SSZ" for logs and encoded forms meant for people.
std::string utcText(Date date);

// The process-wide "yyyyMMddHHmmss Z" formatter, created once on first use.
class DateFormatter {
 public:
  DateFormatter(std::string zoneName);
  std::optional<Date> date(std::string_view text) const;
  std::string string(Date date) const;
  const std::string& zoneName() const { return zoneName_; }

 private:
  std::string zoneName_;
};
const DateFormatter& iso8601DateFormatter();

// Dictionary readers.
// Below 1 000 000 000 000 the value is seconds since 1970; from there on milliseconds.
std::optional<Date> dateFromSecondsSince1970(const baseworks::JSONDictionary& dictionary, std::string_view key);
// Absent, zero or negative gives absent.
std::optional<std::int64_t> tmdbID(const baseworks::JSONDictionary& dictionary, std::string_view key);

}  // namespace vantry
