/*
 * Converts Date values to and from the DateText layouts and answers calendar and time-zone
 * questions. Reading first checks a text against a character layout with fits. It then reads the
 * digits with number and turns the fields into seconds since 1970 with utcSeconds, which rejects
 * impossible days and times. Writing first passes requireWritableDate, then prints with
 * date::format on a microsecond, millisecond or second time point. Zone-dependent work uses the
 * device zone from DeviceContext and catches exceptions. On failure it falls back to UTC, returns
 * the date unchanged, or returns no result.
 */
#include "vantry/foundation/date.hpp"

#include "vantry/foundation/device_context.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vantry {

namespace {

using Seconds = std::chrono::duration<double>;
using SysMicros = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Calendar work happens on whole microseconds; dates outside that range are returned unchanged.
std::optional<SysMicros> toMicros(Date date) {
  double s = timeIntervalSince1970(date);
  // The bound keeps s * 1e6 within int64: 9e12 s is 9e18 µs, just under the int64 maximum of about
  // 9.22e18.
  if (!std::isfinite(s) || std::fabs(s) > 9.0e12) return std::nullopt;  // about ±285,000 years
  // Rounds to the nearest microsecond rather than truncating, so -0.0000004 s becomes 0 µs.
  return SysMicros(std::chrono::microseconds(static_cast<std::int64_t>(std::llround(s * 1e6))));
}

// Goes back to double seconds, so fractions of a second are kept.
Date fromMicros(SysMicros tp) { return Date(std::chrono::duration_cast<Seconds>(tp.time_since_epoch())); }

// ---- fixed date texts ----
//
// Reading goes through a fixed-field digit scanner rather than date::parse: guides and catalogue
// lists read millions of these, and an istream per text costs far more than the rest of the work.
// A layout names a text character by character: '9' is a decimal digit, '+' a sign ('+' or '-'),
// anything else stands for itself.

constexpr std::string_view xmltvLayout = "99999999999999 +9999";
constexpr std::string_view dayLayout = "9999-99-99";
constexpr std::string_view putioLayout = "9999-99-99T99:99:99";
constexpr std::string_view putioFractionLayout = "9999-99-99T99:99:99.999999";
constexpr std::string_view tmdbInstantLayout = "9999-99-99T99:99:99";  // then a fraction and a zone
constexpr std::string_view referralLayout = "9999-99-99 99:99:99.999999";
constexpr std::string_view lastModifiedLayout = "9999-99-99 99:99:99";
constexpr std::string_view instantDayLayout = "9999-99-99";  // then "T" or a blank
constexpr std::string_view instantTimeLayout = "99:99";      // then ":ss" and a zone

// The printing patterns (date::format).
constexpr const char* xmltvPattern = "%Y%m%d%H%M%S %z";
constexpr const char* dayPattern = "%Y-%m-%d";
constexpr const char* putioPattern = "%Y-%m-%dT%H:%M:%S";  // a microsecond time point adds ".SSSSSS"
constexpr const char* tmdbInstantPattern = "%Y-%m-%dT%H:%M:%SZ";  // on milliseconds
constexpr const char* referralPattern = "%Y-%m-%d %H:%M:%S";      // on microseconds
constexpr const char* lastModifiedPattern = "%Y-%m-%d %H:%M:%S";
constexpr const char* instantPattern = "%Y-%m-%dT%H:%M:%SZ";

// Subtracting in unsigned char makes characters below '0' wrap to large values. For example, '/'
// gives 255, so one comparison checks both ends of the range.
constexpr bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

constexpr bool fits(std::string_view text, std::string_view layout) {
  // Lengths must match exactly, so a trailing blank or a shorter text is rejected before any
  // character is looked at.
  if (text.size() != layout.size()) return false;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const char c = text[i];
    switch (layout[i]) {
      case '9':
        if (!isDigit(c)) return false;
        break;
      case '+':
        if (c != '+' && c != '-') return false;
        break;
      default:
        if (c != layout[i]) return false;
    }
  }
  return true;
}

// The number the `count` digits at `at` write; the caller has checked that they are digits.
constexpr unsigned number(std::string_view text, std::size_t at, std::size_t count) {
  unsigned value = 0;
  // Callers read at most six digits at a time, so the result stays below 1,000,000.
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + static_cast<unsigned>(text[i] - '0');
  return value;
}

struct Fields {
  unsigned year, month, day, hour = 0, minute = 0, second = 0;
};

// "yyyy-MM-dd" at 0, and "HH:mm:ss" at 11 when withTime.
constexpr Fields dashedFields(std::string_view t, bool withTime) {
  // Fields start at 0, 5 and 8, skipping the dashes. The time fields start at 11, 14 and 17,
  // skipping the separator and the colons.
  Fields f{number(t, 0, 4), number(t, 5, 2), number(t, 8, 2)};
  if (withTime) {
    f.hour = number(t, 11, 2);
    f.minute = number(t, 14, 2);
    f.second = number(t, 17, 2);
  }
  return f;
}

date::year_month_day calendarDay(const Fields& f) {
  // The result is not checked here. Callers use ok(), which rejects a month of 13 or 2023-02-29.
  return date::year_month_day{date::year(static_cast<int>(f.year)), date::month(f.month), date::day(f.day)};
}

// Seconds since 1970 of the fields read as UTC; absent when the day does not exist or the time
// lies beyond 23:59 and `lastSecond`.
std::optional<std::int64_t> utcSeconds(const Fields& f, unsigned lastSecond = 59) {
  const auto ymd = calendarDay(f);
  // Passing 60 as lastSecond lets a leap second through. The time 23:59:60 then counts as 00:00:00
  // of the next day, because 82800 + 3540 + 60 = 86400.
  if (!ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > lastSecond) return std::nullopt;
  // For example, 1970-01-02 01:00:00 gives 1 * 86400 + 3600 = 90000.
  return std::int64_t{date::sys_days(ymd).time_since_epoch().count()} * 86400 + f.hour * 3600 + f.minute * 60 +
         f.second;
}

// Straight from whole seconds to the double: a detour through the nanosecond clock would overflow
// outside the years 1678 to 2262.
Date fromSeconds(std::int64_t seconds) { return dateWithTimeIntervalSince1970(static_cast<double>(seconds)); }

// Reads "yyyyMMddHHmmss +hhmm". For example, "20240102030405 +0100" reads 03:04:05 with an offset
// of 3600 s and gives 02:04:05 UTC.
std::optional<Date> readXMLTV(std::string_view t) {
  if (!fits(t, xmltvLayout)) return std::nullopt;
  const auto seconds = utcSeconds(
      {number(t, 0, 4), number(t, 4, 2), number(t, 6, 2), number(t, 8, 2), number(t, 10, 2), number(t, 12, 2)});
  if (!seconds) return std::nullopt;
  const std::int64_t offset = (number(t, 16, 2) * 60 + number(t, 18, 2)) * 60;
  // A zone east of UTC ('+') is ahead, so its offset is subtracted. A '-' zone has its offset
  // added.
  return fromSeconds(t[15] == '-' ? *seconds + offset : *seconds - offset);
}

std::optional<Date> readPutio(std::string_view t) {
  const bool whole = fits(t, putioLayout);
  if (!whole && !fits(t, putioFractionLayout)) return std::nullopt;
  const auto seconds = utcSeconds(dashedFields(t, true));
  if (!seconds) return std::nullopt;
  // The dot is at 19, so the six fraction digits start at 20.
  const unsigned micros = whole ? 0 : number(t, 20, 6);
  return dateWithTimeIntervalSince1970(static_cast<double>(*seconds) + micros / 1e6);
}

// Gives local midnight of the day in the device zone. choose::earliest settles an ambiguous
// midnight, and any exception gives no date.
std::optional<Date> readTMDBDay(std::string_view t) {
  if (!fits(t, dayLayout)) return std::nullopt;
  const auto ymd = calendarDay(dashedFields(t, false));
  if (!ymd.ok()) return std::nullopt;
  try {
    const date::time_zone* zone = DeviceContext::current().zone();
    const auto sys = zone->to_sys(date::local_days{ymd}, date::choose::earliest);
    return fromSeconds(sys.time_since_epoch().count());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "+hh:mm" (colon) or "+hhmm" at the start of `zone`, hours to 23 and minutes to 59: the offset
// in seconds east of UTC.
std::optional<std::int64_t> numericOffset(std::string_view zone, bool colon) {
  // For example, "+05:30" gives 19800 and "-0130" gives -5400. A zone with other text after the
  // digits fails the length check in fits.
  if (!fits(zone, colon ? "+99:99" : "+9999")) return std::nullopt;
  const unsigned hours = number(zone, 1, 2), minutes = number(zone, colon ? 4 : 3, 2);
  if (hours > 23 || minutes > 59) return std::nullopt;
  const std::int64_t offset = (hours * 60 + minutes) * 60;
  return zone[0] == '-' ? -offset : offset;
}

std::optional<Date> readTMDBInstant(std::string_view t) {
  // At least one character must follow the seconds, either a fraction or a zone.
  if (t.size() < tmdbInstantLayout.size() + 1 || !fits(t.substr(0, tmdbInstantLayout.size()), tmdbInstantLayout))
    return std::nullopt;
  const auto seconds = utcSeconds(dashedFields(t, true), 60);
  if (!seconds) return std::nullopt;
  std::size_t at = tmdbInstantLayout.size();
  double fraction = 0;
  if (t[at] == '.') {
    double scale = 0.1;
    const std::size_t start = ++at;
    // Digits add decreasing powers of ten, so ".25" gives 0.2 + 0.05 = 0.25. A dot with no digits
    // is rejected.
    for (; at < t.size() && isDigit(t[at]); ++at, scale /= 10) fraction += (t[at] - '0') * scale;
    if (at == start) return std::nullopt;
  }
  const std::string_view zone = t.substr(at);
  std::int64_t offset = 0;
  // Only "Z" or the "+hh:mm" form is accepted here, so "+0000" without a colon gives no date.
  if (zone != "Z") {
    auto numeric = numericOffset(zone, true);
    if (!numeric) return std::nullopt;
    offset = *numeric;
  }
  // For example, "2024-01-01T10:00:00.5+02:00" gives 08:00:00.5 UTC.
  return dateWithTimeIntervalSince1970(static_cast<double>(*seconds) + fraction - static_cast<double>(offset));
}

std::optional<Date> readReferral(std::string_view t) {
  if (!fits(t, referralLayout)) return std::nullopt;
  const auto seconds = utcSeconds(dashedFields(t, true));
  if (!seconds) return std::nullopt;
  // The referral layout always carries six fraction digits, starting at 20.
  return dateWithTimeIntervalSince1970(static_cast<double>(*seconds) + number(t, 20, 6) / 1e6);
}

std::optional<Date> readLastModified(std::string_view t) {
  if (!fits(t, lastModifiedLayout)) return std::nullopt;
  const auto seconds = utcSeconds(dashedFields(t, true));
  if (!seconds) return std::nullopt;
  return fromSeconds(*seconds);
}

// Accepts "yyyy-MM-dd" followed by 'T' or a blank, then "HH:mm", optional ":ss", and a zone. The
// zone is "Z", "+hh:mm" or "+hhmm", and no fraction is allowed.
std::optional<Date> readInstant(std::string_view t) {
  // Sets timeAt to 11 and zoneAt to 16, the positions just after the day separator and after
  // "HH:mm".
  const std::size_t timeAt = instantDayLayout.size() + 1, zoneAt = timeAt + instantTimeLayout.size();
  if (t.size() < zoneAt + 1 || !fits(t.substr(0, instantDayLayout.size()), instantDayLayout) ||
      (t[instantDayLayout.size()] != 'T' && t[instantDayLayout.size()] != ' ') ||
      !fits(t.substr(timeAt, instantTimeLayout.size()), instantTimeLayout))
    return std::nullopt;
  Fields f = dashedFields(t, false);
  f.hour = number(t, timeAt, 2);
  f.minute = number(t, timeAt + 3, 2);
  std::string_view zone = t.substr(zoneAt);
  // Seconds are optional and default to 0. If present, they are removed so the rest of the text
  // must be the zone.
  if (zone.size() >= 3 && fits(zone.substr(0, 3), ":99")) {
    f.second = number(zone, 1, 2);
    zone.remove_prefix(3);
  }
  const auto seconds = utcSeconds(f);
  if (!seconds) return std::nullopt;
  std::int64_t offset = 0;
  if (zone != "Z") {
    // A six-character zone is read as "+hh:mm". Anything else must be exactly "+hhmm", so "+05" is
    // rejected.
    auto numeric = numericOffset(zone, zone.size() == 6);
    if (!numeric) return std::nullopt;
    offset = *numeric;
  }
  return fromSeconds(*seconds - offset);
}

std::string formatIn(const date::time_zone* zone, Date d) {
  // The year range that requireWritableDate checks lies well inside toMicros's range, so the
  // optional dereferenced below always holds a value.
  requireWritableDate(d, "date");
  auto micros = toMicros(d);
  auto secs = std::chrono::floor<std::chrono::seconds>(*micros);
  // Prints in the XMLTV layout in the given zone, with fractions dropped and the zone's offset
  // written as "+hhmm".
  return date::format(xmltvPattern, date::make_zoned(zone, secs));
}

std::string formatTMDBDay(Date d) {
  requireWritableDate(d, "TMDB date");
  double s = timeIntervalSince1970(d);
  // Flooring keeps negative fractions in the earlier second, so -0.5 s is printed as 1969-12-31,
  // not 1970-01-01.
  auto secs = date::sys_seconds{std::chrono::seconds(static_cast<long long>(std::floor(s)))};
  try {
    auto local = DeviceContext::current().zone()->to_local(secs);
    return date::format(dayPattern, std::chrono::floor<date::days>(local));
  } catch (const std::exception&) {
    // If the device zone throws, the day is taken in UTC instead.
    return date::format(dayPattern, std::chrono::floor<date::days>(secs));
  }
}

// Whole microseconds of a date that has a text (requireWritableDate, naming `what`), rounded.
SysMicros writableMicros(Date d, std::string_view what) {
  requireWritableDate(d, what);
  // Safe to dereference because requireWritableDate has already limited the date to about ±6.3e10
  // s, inside toMicros's ±9e12 s.
  return *toMicros(d);
}

}  // namespace

std::optional<Date> parseDate(DateText format, std::string_view text) {
  switch (format) {
    case DateText::xmltv: return readXMLTV(text);
    case DateText::putio: return readPutio(text);
    case DateText::tmdbDay: return readTMDBDay(text);
    case DateText::tmdbInstant: return readTMDBInstant(text);
    case DateText::referral: return readReferral(text);
    case DateText::iptvLastModified: return readLastModified(text);
    case DateText::iso8601: return readInstant(text);
  }
  // Reached only for a value outside the enumerators.
  return std::nullopt;
}

DateFields utcFields(Date d) {
  const double s = timeIntervalSince1970(d);
  // Uses the same ±9e12 s bound as toMicros, but throws instead of returning the date.
  if (!std::isfinite(s) || std::fabs(s) > 9.0e12)
    throw std::out_of_range("the date (" + std::to_string(s) + " s since 1970) has no calendar fields");
  // Flooring moves a pre-1970 fraction into the earlier second. For example, -0.5 s has fields
  // 1969-12-31 23:59:59.
  const date::sys_seconds tp{std::chrono::seconds(static_cast<std::int64_t>(std::floor(s)))};
  const auto day = std::chrono::floor<date::days>(tp);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<std::chrono::seconds> time{tp - day};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
          static_cast<unsigned>(time.hours().count()), static_cast<unsigned>(time.minutes().count()),
          static_cast<unsigned>(time.seconds().count())};
}

std::string formatDate(DateText format, Date d) {
  using std::chrono::floor;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  switch (format) {
    case DateText::xmltv: return formatIn(DeviceContext::current().zone(), d);
    case DateText::tmdbDay: return formatTMDBDay(d);
    case DateText::putio: {
      const auto micros = writableMicros(d, "Put.io date");
      const auto whole = floor<seconds>(micros);
      // A whole-second date prints without a fraction. Otherwise six decimals are printed, so 1.5
      // s gives "1970-01-01T00:00:01.500000".
      return whole == micros ? date::format(putioPattern, whole) : date::format(putioPattern, micros);
    }
    case DateText::tmdbInstant:
      // On milliseconds, %S prints three decimals, so 1.5 s gives "1970-01-01T00:00:01.500Z".
      return date::format(tmdbInstantPattern, floor<milliseconds>(writableMicros(d, "TMDB instant")));
    case DateText::referral: return date::format(referralPattern, writableMicros(d, "referral date"));
    case DateText::iptvLastModified:
      // Fractions are dropped, leaving whole seconds only.
      return date::format(lastModifiedPattern, floor<seconds>(writableMicros(d, "last-modified date")));
    case DateText::iso8601: return date::format(instantPattern, floor<seconds>(writableMicros(d, "instant")));
  }
  // Reached only for a value outside the enumerators.
  throw std::invalid_argument("unknown date text format " + std::to_string(static_cast<int>(format)));
}

void requireWritableDate(Date date, std::string_view what) {
  // Date texts hold a four-digit year: from 0001-01-01T00:00:00Z (year 0 at worst in a western
  // zone) to 14 hours before 10000-01-01T00:00:00Z (still 9999 in the easternmost zone).
  constexpr double first = -62135596800.0;
  // 253402300800 is 10000-01-01T00:00:00Z in seconds since 1970. Subtracting 14 hours of 3600 s
  // each gives the limit.
  constexpr double last = 253402300800.0 - 14 * 3600;
  const double s = timeIntervalSince1970(date);
  if (std::isnan(s)) throw std::out_of_range("the " + std::string(what) + " is not a number and has no text");
  // Writing the test as a negated range means ±infinity also fails it. NaN is checked separately
  // first so it gets its own message.
  if (!(s >= first && s < last))
    throw std::out_of_range("the " + std::string(what) + " (" + std::to_string(s) +
                            " s since 1970) lies beyond the years 1 to 9999 that a date text holds");
}

// Casting to double seconds keeps the clock's sub-second part as a fraction.
Date toDate(std::chrono::system_clock::time_point tp) { return std::chrono::time_point_cast<Seconds>(tp); }

Date now() { return toDate(DeviceContext::current().now()); }

Date dateWithSecondsSince1970(std::int64_t n) {
  // This is the largest n whose product with 1000 still fits in int64, about 9.2e15.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (n > limit || n < -limit) throw std::out_of_range("seconds since 1970 times 1000 exceeds the 64-bit range");
  return dateWithTimeIntervalSince1970(static_cast<double>(n * 1000));
}

// Returns UTC seconds plus the zone's current offset. For example, it adds 3600 in a zone one hour
// east of UTC. If get_info throws, it returns plain UTC.
double currentTimeIntervalSince1970(const date::time_zone* zone) {
  if (!zone) throw std::invalid_argument("the current time of a zone needs a zone; none was given");
  auto tp = DeviceContext::current().now();
  double nowSeconds = std::chrono::duration_cast<Seconds>(tp.time_since_epoch()).count();
  try {
    auto info = zone->get_info(std::chrono::time_point_cast<std::chrono::seconds>(tp));
    return nowSeconds + static_cast<double>(info.offset.count());
  } catch (const std::exception&) {
    return nowSeconds;
  }
}

double currentTimeIntervalSince1970(const std::string& zoneName) {
  try {
    // An unknown zone name makes locate_zone throw. The catch then returns the device's current
    // time with no offset.
    return currentTimeIntervalSince1970(date::locate_zone(zoneName));
  } catch (const std::exception&) {
    return timeIntervalSince1970(now());
  }
}

DateFormatter::DateFormatter(std::string zoneName) : zoneName_(std::move(zoneName)) {}

// Reads only the XMLTV layout. The zone name is used only when writing.
std::optional<Date> DateFormatter::date(std::string_view text) const { return readXMLTV(text); }

// The zone is looked up on every call. An unknown name falls back to UTC.
std::string DateFormatter::string(Date d) const {
  const date::time_zone* zone;
  try {
    zone = date::locate_zone(zoneName_);
  } catch (const std::exception&) {
    zone = date::locate_zone("UTC");
  }
  return formatIn(zone, d);
}

const DateFormatter& iso8601DateFormatter() {
  // A function-local static, so it keeps the device zone name from the first call.
  static const DateFormatter formatter(DeviceContext::current().timeZone);
  return formatter;
}

// Reads the XMLTV layout "yyyyMMddHHmmss +hhmm", not the DateText::iso8601 layout.
std::optional<Date> iso8601FromString(std::string_view text) { return readXMLTV(text); }

// Writes the XMLTV layout in the device zone.
std::string iso8601String(Date d) { return formatIn(DeviceContext::current().zone(), d); }

// Adds the device zone's offset at that instant, so in a zone two hours east 10:00 UTC becomes
// 12:00. Dates outside the microsecond range, or a zone error, return the date unchanged.
Date UTCToCurrentTime(Date d) {
  auto micros = toMicros(d);
  if (!micros) return d;
  try {
    auto info = DeviceContext::current().zone()->get_info(std::chrono::floor<std::chrono::seconds>(*micros));
    return d + Seconds(static_cast<double>(info.offset.count()));
  } catch (const std::exception&) {
    return d;
  }
}

// Rounds the local wall time: seconds are dropped, then minutes ending in 3 or 4 round up to the
// next multiple of 5 and minutes ending in 1 or 2 round down. For example, 12:03 becomes 12:05 and
// 12:02 becomes 12:00. choose::earliest settles ambiguous local times when converting back.
Date roundedToNearestFiveMinutes(Date d) {
  auto micros = toMicros(d);
  if (!micros) return d;
  try {
    const date::time_zone* zone = DeviceContext::current().zone();
    auto local = zone->to_local(*micros);
    auto minuteStart = std::chrono::floor<std::chrono::minutes>(local);
    auto dayStart = std::chrono::floor<date::days>(minuteStart);
    auto minuteOfHour = (std::chrono::duration_cast<std::chrono::minutes>(minuteStart - dayStart).count()) % 60;
    auto r = minuteOfHour % 5;
    auto rounded = minuteStart + std::chrono::minutes(r >= 3 ? 5 - r : -r);
    return fromMicros(std::chrono::time_point_cast<std::chrono::microseconds>(
        zone->to_sys(rounded, date::choose::earliest)));
  } catch (const std::exception&) {
    return d;
  }
}

// Returns "yyyy-MM-ddTHH:mm:ssZ". Dates outside the microsecond range come back as their raw
// seconds number instead.
std::string utcText(Date d) {
  auto micros = toMicros(d);
  if (!micros) return std::to_string(timeIntervalSince1970(d));
  return date::format(instantPattern, std::chrono::floor<std::chrono::seconds>(*micros));
}

std::optional<Date> dateFromSecondsSince1970(const baseworks::JSONDictionary& dictionary, std::string_view key) {
  auto value = baseworks::integer(dictionary, key);
  if (!value) return std::nullopt;
  // Values below 1e12 are read as seconds and larger ones as milliseconds, so 1700000000000
  // becomes 1.7e9 s.
  if (*value < 1'000'000'000'000) return dateWithTimeIntervalSince1970(static_cast<double>(*value));
  return dateWithTimeIntervalSince1970(static_cast<double>(*value) / 1000.0);
}

std::optional<std::int64_t> tmdbID(const baseworks::JSONDictionary& dictionary, std::string_view key) {
  auto value = baseworks::integer(dictionary, key);
  // Treats zero and negative identifiers as absent, the same as a missing key.
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

}  // namespace vantry
