#include "vantry/foundation/date.hpp"

#include "vantry/foundation/device_context.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace vantry {

namespace {

using Seconds = std::chrono::duration<double>;
using SysMicros = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Calendar work happens on whole microseconds; dates outside that range are returned unchanged.
std::optional<SysMicros> toMicros(Date date) {
  double s = timeIntervalSince1970(date);
  if (!std::isfinite(s) || std::fabs(s) > 9.0e12) return std::nullopt;  // about ±285,000 years
  return SysMicros(std::chrono::microseconds(static_cast<std::int64_t>(std::llround(s * 1e6))));
}

Date fromMicros(SysMicros tp) { return Date(std::chrono::duration_cast<Seconds>(tp.time_since_epoch())); }

std::string formatIn(const date::time_zone* zone, Date d) {
  requireWritableDate(d, "date");
  auto micros = toMicros(d);
  auto secs = std::chrono::floor<std::chrono::seconds>(*micros);
  return date::format("%Y%m%d%H%M%S %z", date::make_zoned(zone, secs));
}

}  // namespace

void requireWritableDate(Date date, std::string_view what) {
  // Date texts hold a four-digit year: from 0001-01-01T00:00:00Z (year 0 at worst in a western
  // zone) to 14 hours before 10000-01-01T00:00:00Z (still 9999 in the easternmost zone).
  constexpr double first = -62135596800.0;
  constexpr double last = 253402300800.0 - 14 * 3600;
  const double s = timeIntervalSince1970(date);
  if (std::isnan(s)) throw std::out_of_range("the " + std::string(what) + " is not a number and has no text");
  if (!(s >= first && s < last))
    throw std::out_of_range("the " + std::string(what) + " (" + std::to_string(s) +
                            " s since 1970) lies beyond the years 1 to 9999 that a date text holds");
}

Date toDate(std::chrono::system_clock::time_point tp) { return std::chrono::time_point_cast<Seconds>(tp); }

Date now() { return toDate(DeviceContext::current().now()); }

Date dateWithSecondsSince1970(std::int64_t n) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (n > limit || n < -limit) throw std::out_of_range("seconds since 1970 times 1000 exceeds the 64-bit range");
  return dateWithTimeIntervalSince1970(static_cast<double>(n * 1000));
}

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
    return currentTimeIntervalSince1970(date::locate_zone(zoneName));
  } catch (const std::exception&) {
    return timeIntervalSince1970(now());
  }
}

DateFormatter::DateFormatter(std::string zoneName) : zoneName_(std::move(zoneName)) {}

std::optional<Date> DateFormatter::date(std::string_view text) const {
  // Exactly fourteen digits, one blank, a sign and four digits.
  if (text.size() != 20 || text[14] != ' ' || (text[15] != '+' && text[15] != '-')) return std::nullopt;
  for (std::size_t i = 0; i < 20; ++i) {
    if (i == 14 || i == 15) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  std::istringstream in{std::string(text)};
  date::sys_seconds tp;
  in >> date::parse("%Y%m%d%H%M%S %z", tp);
  if (in.fail()) return std::nullopt;
  // Straight from whole seconds: a detour through the nanosecond clock would overflow past 2262.
  return dateWithTimeIntervalSince1970(static_cast<double>(tp.time_since_epoch().count()));
}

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
  static const DateFormatter formatter(DeviceContext::current().timeZone);
  return formatter;
}

std::optional<Date> iso8601FromString(std::string_view text) { return iso8601DateFormatter().date(text); }

std::string iso8601String(Date d) { return formatIn(DeviceContext::current().zone(), d); }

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

std::string utcText(Date d) {
  auto micros = toMicros(d);
  if (!micros) return std::to_string(timeIntervalSince1970(d));
  return date::format("%Y-%m-%dT%H:%M:%SZ", std::chrono::floor<std::chrono::seconds>(*micros));
}

std::optional<Date> dateFromSecondsSince1970(const baseworks::JSONDictionary& dictionary, std::string_view key) {
  auto value = baseworks::integer(dictionary, key);
  if (!value) return std::nullopt;
  if (*value < 1'000'000'000'000) return dateWithTimeIntervalSince1970(static_cast<double>(*value));
  return dateWithTimeIntervalSince1970(static_cast<double>(*value) / 1000.0);
}

std::optional<std::int64_t> tmdbID(const baseworks::JSONDictionary& dictionary, std::string_view key) {
  auto value = baseworks::integer(dictionary, key);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

}  // namespace vantry
