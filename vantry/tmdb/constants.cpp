#include "vantry/tmdb/constants.hpp"

#include "vantry/foundation/device_context.hpp"
#include "vantry/foundation/service_bases.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <cmath>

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

std::optional<Date> TMDBDateFormatter::date(std::string_view text) const {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)}, date::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  try {
    const date::time_zone* zone = DeviceContext::current().zone();
    auto sys = zone->to_sys(date::local_days{ymd}, date::choose::earliest);
    // Straight to double seconds: nanosecond clock ticks overflow outside the years 1678 to 2262.
    return dateWithTimeIntervalSince1970(std::chrono::duration<double>(sys.time_since_epoch()).count());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string TMDBDateFormatter::string(Date d) const {
  requireWritableDate(d, "TMDB date");
  double s = timeIntervalSince1970(d);
  auto secs = date::sys_seconds{std::chrono::seconds(static_cast<long long>(std::floor(s)))};
  try {
    auto local = DeviceContext::current().zone()->to_local(secs);
    return date::format("%Y-%m-%d", std::chrono::floor<date::days>(local));
  } catch (const std::exception&) {
    return date::format("%Y-%m-%d", std::chrono::floor<date::days>(secs));
  }
}

const TMDBDateFormatter& TMDBDate::tmdbDateFormatter() {
  static const TMDBDateFormatter formatter;
  return formatter;
}

std::optional<Date> tmdbDate(const baseworks::JSONDictionary& json, std::string_view key) {
  auto text = baseworks::string(json, key);
  if (!text) return std::nullopt;
  return TMDBDate::tmdbDateFormatter().date(*text);
}

std::optional<Date> tmdbTimestamp(std::string_view text) {
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  int y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2), sec = digits(17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60) return std::nullopt;
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)}, date::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  std::size_t at = 19;
  double fraction = 0;
  if (text[at] == '.') {
    double scale = 0.1;
    std::size_t start = ++at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) fraction += (text[at] - '0') * scale;
    if (at == start) return std::nullopt;
  }
  int offset = 0;
  std::string_view zone = text.substr(at);
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  double days = static_cast<double>(date::sys_days(ymd).time_since_epoch().count());
  return dateWithTimeIntervalSince1970(days * 86400.0 + h * 3600.0 + mi * 60.0 + sec + fraction - offset);
}

std::optional<Date> tmdbTimestampOrDate(const baseworks::JSONDictionary& json, std::string_view key) {
  auto text = baseworks::string(json, key);
  if (!text) return std::nullopt;
  if (auto instant = tmdbTimestamp(*text)) return instant;
  return TMDBDate::tmdbDateFormatter().date(*text);
}

}  // namespace vantry
