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

// The fixed date texts of the services and of the tool, each named once here. Reading is strict:
// every field has its exact width, the day exists and the time lies within 00:00:00 to 23:59:59;
// anything else reads as absent.
enum class DateText {
  // "yyyyMMddHHmmss Z" (XMLTV guides): the numeric offset ("+0100", any two-digit hours and
  // minutes) places the text; printed in the device's current zone.
  xmltv,
  // "yyyy-MM-ddTHH:mm:ss", optionally followed by ".SSSSSS" (Put.io); UTC. Printed with the
  // fraction only when the date has one.
  putio,
  // "yyyy-MM-dd" (TMDB calendar days): midnight in the device's current zone.
  tmdbDay,
  // "yyyy-MM-ddTHH:mm:ss", an optional fraction of one or more digits, then "Z" or "+hh:mm"
  // (TMDB instants, "2016-10-31T14:00:05.000Z"). Second 60 reads as the next minute's first;
  // offsets run to 23:59. Printed in UTC with milliseconds and "Z".
  tmdbInstant,
  // "yyyy-MM-dd HH:mm:ss.SSSSSS" (the referral service), exactly six fractional digits; UTC.
  referral,
  // "yyyy-MM-dd HH:mm:ss" (the IPTV catalogue's last-modified texts); UTC.
  iptvLastModified,
  // An ISO 8601 instant with its zone, as the tool takes it: "yyyy-MM-ddTHH:mm", "T" or a blank
  // between day and time, optional ":ss", then "Z", "+hh:mm" or "+hhmm" (offsets to 23:59).
  // Printed "yyyy-MM-ddTHH:mm:ssZ".
  iso8601,
};
// The date a text of the format names; absent unless the text is one.
std::optional<Date> parseDate(DateText format, std::string_view text);
// The date as a text of the format. Throws std::out_of_range (requireWritableDate) for a date that
// is not a number or lies beyond the years 1 to 9999.
std::string formatDate(DateText format, Date date);

// A date's calendar fields in UTC, the second rounded down; for texts of a layout of their own.
// Throws std::out_of_range for a date that is not a number or lies beyond about ±285,000 years.
struct DateFields {
  int year;
  unsigned month, day, hour, minute, second;
};
DateFields utcFields(Date date);

// Parses "yyyyMMddHHmmss Z" (DateText::xmltv).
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
