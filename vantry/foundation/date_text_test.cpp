// The fixed date texts: values and zones of each format, the fast readers against date::parse over
// every field at and beyond its range, and printing.
#include "vantry/foundation/date.hpp"
#include "vantry/foundation/device_context.hpp"

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace vantry;

namespace {

// Only the zone is set; language and region keep DeviceContext's defaults.
DeviceContext deviceIn(const std::string& zone) {
  DeviceContext c;
  c.timeZone = zone;
  return c;
}

Date at(double seconds) { return dateWithTimeIntervalSince1970(seconds); }

// Names for failure messages; the trailing "?" covers a value outside the enumerators.
const char* nameOf(DateText f) {
  switch (f) {
    case DateText::xmltv: return "xmltv";
    case DateText::putio: return "putio";
    case DateText::tmdbDay: return "tmdbDay";
    case DateText::tmdbInstant: return "tmdbInstant";
    case DateText::referral: return "referral";
    case DateText::iptvLastModified: return "iptvLastModified";
    case DateText::iso8601: return "iso8601";
  }
  return "?";
}

// Each case gives a text and its seconds since 1970, or absent when the format refuses it. For
// example, "+9959" is an offset of 99 h 59 min, 359,940 s, and tmdbDay's "2024-01-31" is midnight
// at +05:45, 2024-01-30T18:15:00Z. Put.io takes a fraction only with six digits, TMDB instants
// need a colon in the offset, and the iso8601 format needs a zone.
TEST(DateText, ReadsEachFormatInItsZone) {
  // +05:45 all year: a reader that wrongly used the device's zone would be off by 20,700 s.
  ScopedDeviceContext kathmandu(deviceIn("Asia/Kathmandu"));
  using F = DateText;
  struct Case {
    DateText format;
    const char* text;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {F::xmltv, "20240201004500 +0100", 1706744700},
      {F::xmltv, "20240201120000 -0530", 1706808600},
      {F::xmltv, "20240615123000 +9959", 1718454600 - 359940},  // any two-digit hours and minutes
      {F::xmltv, "00000101000000 +0000", -62167219200},         // proleptic Gregorian year 0
      {F::xmltv, "20240131235900 +00:00", std::nullopt},
      {F::putio, "2019-05-06T07:08:09", 1557126489},
      {F::putio, "2019-05-06T07:08:09.123456", 1557126489.123456},
      {F::putio, "2019-05-06T07:08:09.123", std::nullopt},
      {F::putio, "2019-05-06T07:08:09Z", std::nullopt},
      {F::tmdbDay, "2024-01-31", 1706638500},  // midnight in Kathmandu: 2024-01-30T18:15:00Z
      {F::tmdbDay, "2024-1-31", std::nullopt},
      {F::tmdbInstant, "2016-10-31T14:00:05.000Z", 1477922405},
      {F::tmdbInstant, "2016-10-31T14:00:05.5+01:30", 1477922405.5 - 5400},
      {F::tmdbInstant, "2016-10-31T14:00:05-00:30", 1477922405 + 1800},
      {F::tmdbInstant, "2016-10-31T23:59:60Z", 1477958400},  // a leap second reads as the next day's first
      {F::tmdbInstant, "2016-10-31T14:00:05.Z", std::nullopt},
      {F::tmdbInstant, "2016-10-31T14:00:05+0100", std::nullopt},
      {F::tmdbInstant, "2016-10-31T14:00:05+24:00", std::nullopt},
      {F::tmdbInstant, "2016-10-31", std::nullopt},
      {F::referral, "2024-01-31 23:59:00.250000", 1706745540.25},
      {F::referral, "1969-12-31 23:59:59.000000", -1},
      {F::referral, "2024-01-31 23:59:00", std::nullopt},
      {F::iptvLastModified, "2024-02-29 12:00:00", 1709208000},
      {F::iptvLastModified, "2023-02-29 12:00:00", std::nullopt},
      {F::iptvLastModified, "2024-02-29T12:00:00", std::nullopt},
      {F::iso8601, "2024-03-31T20:00Z", 1711915200},
      {F::iso8601, "2024-03-31 21:00:30+01:00", 1711915230},
      {F::iso8601, "2024-03-31T15:15-0445", 1711915200},
      {F::iso8601, "2024-03-31T20:00", std::nullopt},  // no zone
      {F::iso8601, "2024-03-31T20:00+1:00", std::nullopt},
      {F::iso8601, "2024-03-31T20:00+01:60", std::nullopt},
      {F::iso8601, "2024-03-31T20:00:5Z", std::nullopt},
      {F::iso8601, "2024-3-31T20:00Z", std::nullopt},
      {F::iso8601, " 2024-03-31T20:00Z", std::nullopt},
      {F::iso8601, "2024-03-31T20:00Z ", std::nullopt},
  };
  // Presence must match before values are compared; 1e-6 allows for six-digit fractions held in a
  // double.
  for (const auto& c : cases) {
    auto date = parseDate(c.format, c.text);
    ASSERT_EQ(date.has_value(), c.seconds.has_value()) << nameOf(c.format) << " " << c.text;
    if (date) {
      EXPECT_NEAR(timeIntervalSince1970(*date), *c.seconds, 1e-6) << nameOf(c.format) << " " << c.text;
    }
  }
  // The empty text is refused by every format.
  for (auto format : {F::xmltv, F::putio, F::tmdbDay, F::tmdbInstant, F::referral, F::iptvLastModified, F::iso8601})
    EXPECT_FALSE(parseDate(format, "")) << nameOf(format);
}

// ---- the same answers as date::parse ----

using Micros = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// date::parse of the whole text; it alone is lenient about widths and blanks, so the texts it is
// given have passed the format's shape first.
std::optional<Micros> dateParse(const std::string& text, const char* pattern) {
  // Micros makes date::parse read %S with up to six fractional digits.
  std::istringstream in(text);
  Micros tp;
  in >> date::parse(pattern, tp);
  // The stream must be used up, so any trailing character refuses the text.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return tp;
}

std::optional<double> secondsOf(std::optional<Micros> tp) {
  if (!tp) return std::nullopt;
  return std::chrono::duration<double>(tp->time_since_epoch()).count();
}

// Each format read the slow way: a regular expression for its shape, date::parse for the fields,
// and the format's own rules where they go beyond date::parse (stated beside each).
std::optional<double> referenceRead(DateText format, const std::string& text) {
  // m keeps the groups of the last match for the cases that check offsets or leap seconds after
  // matching.
  std::smatch m;
  auto shape = [&](const std::regex& pattern) { return std::regex_match(text, m, pattern); };
  switch (format) {
    case DateText::xmltv:
      static const std::regex xmltvForm(R"(\d{14} [+-]\d{4})");
      if (!shape(xmltvForm)) return std::nullopt;
      return secondsOf(dateParse(text, "%Y%m%d%H%M%S %z"));
    case DateText::putio:
      static const std::regex putioForm(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?)");
      if (!shape(putioForm)) return std::nullopt;
      return secondsOf(dateParse(text, "%Y-%m-%dT%H:%M:%S"));
    case DateText::tmdbDay: {
      static const std::regex dayForm(R"(\d{4}-\d{2}-\d{2})");
      if (!shape(dayForm)) return std::nullopt;
      std::istringstream in(text);
      date::local_days day;
      in >> date::parse("%Y-%m-%d", day);
      if (in.fail()) return std::nullopt;
      // choose::earliest takes the earlier instant when a local midnight occurs twice.
      auto sys = DeviceContext::current().zone()->to_sys(day, date::choose::earliest);
      return static_cast<double>(sys.time_since_epoch().count());
    }
    case DateText::tmdbInstant: {
      static const std::regex tmdbInstantForm(R"((\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:)(\d{2})(\.\d+)?(Z|[+-](\d{2}):(\d{2})))");
      if (!shape(tmdbInstantForm)) return std::nullopt;
      // Offsets go to 23:59 only; date::parse takes any two digits.
      if (m[4] != "Z" && (std::stoi(m[5]) > 23 || std::stoi(m[6]) > 59)) return std::nullopt;
      // Second 60 is the next minute's first; date::parse refuses it.
      const bool leap = m[2] == "60";
      // Second 60 is read as 59 and a second is added afterwards, so 2016-10-31T23:59:60Z becomes
      // 2016-11-01T00:00:00Z; the fraction in m[3] is kept.
      const std::string fields = m[1].str() + (leap ? "59" : m[2].str()) + m[3].str();
      // "Z" is UTC and needs no offset field; a "+hh:mm" offset is read by %Ez.
      auto tp = m[4] == "Z" ? dateParse(fields, "%Y-%m-%dT%H:%M:%S")
                            : dateParse(fields + m[4].str(), "%Y-%m-%dT%H:%M:%S%Ez");
      if (tp && leap) *tp += std::chrono::seconds(1);
      return secondsOf(tp);
    }
    case DateText::referral:
      static const std::regex referralForm(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})");
      if (!shape(referralForm)) return std::nullopt;
      return secondsOf(dateParse(text, "%Y-%m-%d %H:%M:%S"));
    case DateText::iptvLastModified:
      static const std::regex lastModifiedForm(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
      if (!shape(lastModifiedForm)) return std::nullopt;
      return secondsOf(dateParse(text, "%Y-%m-%d %H:%M:%S"));
    case DateText::iso8601: {
      static const std::regex instantForm(R"((\d{4}-\d{2}-\d{2})([T ])(\d{2}:\d{2}(:\d{2})?)(Z|[+-](\d{2}):?(\d{2})))");
      if (!shape(instantForm)) return std::nullopt;
      // Offsets go to 23:59 only, as for TMDB.
      if (m[5] != "Z" && (std::stoi(m[6]) > 23 || std::stoi(m[7]) > 59)) return std::nullopt;
      // %Ez reads "+hh:mm", %z "+hhmm".
      const std::string normal = m[1].str() + "T" + m[3].str() + (m[4].matched ? "" : ":00");
      if (m[5] == "Z") return secondsOf(dateParse(normal, "%Y-%m-%dT%H:%M:%S"));
      // Six characters mean "+hh:mm", read by %Ez; five mean "+hhmm", read by %z.
      return secondsOf(dateParse(normal + m[5].str(), m[5].length() == 6 ? "%Y-%m-%dT%H:%M:%S%Ez" : "%Y-%m-%dT%H:%M:%S%z"));
    }
  }
  return std::nullopt;
}

// A numeric field's start and width in a sample text.
struct Field {
  std::size_t at, width;
};

// fields[0], [1] and [2] must be year, month and day whenever there are three or more, since
// variantsOf builds its calendar grid from them.
struct Sample {
  DateText format;
  std::string text;           // a valid text
  std::vector<Field> fields;  // where its numbers stand, year first
};

// Writes the value zero-padded to the field's width over the field, e.g. 7 in a two-digit field
// gives "07".
std::string withNumber(std::string text, Field f, int value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(f.width), value);
  return text.replace(f.at, f.width, digits);
}

// The sample with every field at and beyond its range, every calendar day around each month of
// some years, and each character replaced, dropped or followed by stray ones.
std::vector<std::string> variantsOf(const Sample& s) {
  std::vector<std::string> out{s.text};
  for (const auto& f : s.fields)
    if (f.width == 2)
      for (int v = 0; v < 100; ++v) out.push_back(withNumber(s.text, f, v));
  // The years include 1900, which is not a leap year, and 2000 and 2024, which are, so February 29
  // is seen both read and refused; months 0 to 13 and days 0 to 32 reach past each end.
  if (s.fields.size() >= 3)
    for (int year : {0, 1, 1700, 1900, 2000, 2023, 2024, 2100, 9999})
      for (int month = 0; month <= 13; ++month)
        for (int day = 0; day <= 32; ++day)
          out.push_back(withNumber(withNumber(withNumber(s.text, s.fields[0], year), s.fields[1], month), s.fields[2], day));
  // Each character is swapped for each of "x +-:.TZ0" and also dropped, testing separators, widths
  // and zone signs.
  for (std::size_t i = 0; i < s.text.size(); ++i) {
    for (char c : std::string("x +-:.TZ0")) {
      std::string t = s.text;
      t[i] = c;
      out.push_back(t);
    }
    out.push_back(std::string(s.text).erase(i, 1));
  }
  // Stray tails after a valid text: a digit, a blank, a zone or a fraction point.
  for (const char* tail : {"0", " ", "Z", ".", "+01:00"}) out.push_back(s.text + tail);
  return out;
}

TEST(DateText, FastReadersAgreeWithDateParse) {
  ScopedDeviceContext berlin(deviceIn("Europe/Berlin"));  // days start at 23:00 or 22:00 UTC
  using F = DateText;
  // Positions for the "yyyy-MM-dd?HH:mm:ss" layouts; offset and xmltv fields are given inline per
  // sample.
  const Field y4{0, 4}, mo{5, 2}, d{8, 2}, h{11, 2}, mi{14, 2}, s{17, 2};
  const Sample samples[] = {
      {F::xmltv, "20240615123000 +0130", {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {16, 2}, {18, 2}}},
      {F::xmltv, "20241231235959 -1100", {{0, 4}, {4, 2}, {6, 2}, {16, 2}, {18, 2}}},
      {F::putio, "2019-05-06T07:08:09", {y4, mo, d, h, mi, s}},
      {F::putio, "2019-05-06T07:08:09.123456", {y4, mo, d, h, mi, s}},
      {F::tmdbDay, "2024-03-31", {y4, mo, d}},
      {F::tmdbInstant, "2016-10-31T14:00:05.125Z", {y4, mo, d, h, mi, s}},
      {F::tmdbInstant, "2016-10-31T14:00:05+05:45", {y4, mo, d, h, mi, s, {20, 2}, {23, 2}}},
      {F::tmdbInstant, "2016-10-31T14:00:05.5-03:00", {y4, mo, d, {22, 2}, {25, 2}}},
      {F::referral, "2024-01-31 23:59:00.250000", {y4, mo, d, h, mi, s}},
      {F::iptvLastModified, "2024-02-29 12:00:00", {y4, mo, d, h, mi, s}},
      {F::iso8601, "2024-03-31T20:00Z", {y4, mo, d, h, mi}},
      {F::iso8601, "2024-03-31 20:00:30Z", {y4, mo, d, h, mi, s}},
      {F::iso8601, "2024-03-31T20:00:30+01:30", {y4, mo, d, {20, 2}, {23, 2}}},
      {F::iso8601, "2024-03-31T20:00-0130", {y4, mo, d, {17, 2}, {19, 2}}},
  };
  std::size_t read = 0, refused = 0;
  for (const auto& sample : samples) {
    for (const auto& text : variantsOf(sample)) {
      const auto fast = parseDate(sample.format, text);
      const auto slow = referenceRead(sample.format, text);
      // Both readers must agree first on whether the text is a date, then on its value.
      ASSERT_EQ(fast.has_value(), slow.has_value()) << nameOf(sample.format) << " \"" << text << "\"";
      if (fast) {
        ++read;
        // A microsecond count far from 1970 loses its last digits in a double; so may the fraction.
        const double tolerance = std::max(1e-6, std::abs(*slow) * 1e-15);
        EXPECT_NEAR(timeIntervalSince1970(*fast), *slow, tolerance) << nameOf(sample.format) << " \"" << text << "\"";
      } else {
        ++refused;
      }
    }
  }
  // Both sides of each rule were seen, not only one.
  EXPECT_GT(read, 1000u);
  EXPECT_GT(refused, 1000u);
}

// ---- printing ----

TEST(DateText, PrintsEachFormatAndReadsItBack) {
  using F = DateText;
  // Each case prints a date in a zone, expects the text, and reads the text back to the same
  // seconds.
  struct Case {
    const char* zone;
    DateText format;
    double seconds;
    const char* text;
  };
  // New York's 1720000000 is 2024-07-03T09:46:40Z, printed at -0400 as 05:46:40. Put.io, TMDB
  // instants, referral, IPTV and iso8601 print in UTC whatever the zone, and -1 prints as 23:59:59
  // of the day before 1970.
  const Case cases[] = {
      {"Europe/Paris", F::xmltv, 1706745540, "20240201005900 +0100"},
      {"America/New_York", F::xmltv, 1720000000, "20240703054640 -0400"},
      {"Asia/Kathmandu", F::putio, 1557126489, "2019-05-06T07:08:09"},
      {"UTC", F::putio, 1557126489.123456, "2019-05-06T07:08:09.123456"},
      {"Europe/Berlin", F::tmdbDay, 1706655600, "2024-01-31"},
      {"Asia/Kathmandu", F::tmdbInstant, 1477922405.5, "2016-10-31T14:00:05.500Z"},
      {"Asia/Kathmandu", F::referral, 0.000001, "1970-01-01 00:00:00.000001"},
      {"UTC", F::referral, -1, "1969-12-31 23:59:59.000000"},
      {"Asia/Kathmandu", F::iptvLastModified, 1709208000, "2024-02-29 12:00:00"},
      {"UTC", F::iptvLastModified, -62135596800, "0001-01-01 00:00:00"},
      {"Asia/Kathmandu", F::iso8601, 1711915200, "2024-03-31T20:00:00Z"},
  };
  for (const auto& c : cases) {
    ScopedDeviceContext device(deviceIn(c.zone));
    EXPECT_EQ(formatDate(c.format, at(c.seconds)), c.text) << nameOf(c.format) << " in " << c.zone;
    auto back = parseDate(c.format, c.text);
    ASSERT_TRUE(back) << nameOf(c.format) << " " << c.text;
    EXPECT_NEAR(timeIntervalSince1970(*back), c.seconds, 1e-6) << nameOf(c.format) << " " << c.text;
  }
  // Whole seconds only where the format has no fraction.
  EXPECT_EQ(formatDate(F::iptvLastModified, at(1709208000.75)), "2024-02-29 12:00:00");
  EXPECT_EQ(formatDate(F::tmdbInstant, at(1477922405.0004)), "2016-10-31T14:00:05.000Z");
}

// Every format must throw std::out_of_range for NaN, infinity, 1e19, the first instant of year
// 10000 and -1e300, with a message naming the reason.
TEST(DateText, DatesWithNoTextAreClearErrors) {
  ScopedDeviceContext utc(deviceIn("UTC"));
  using F = DateText;
  for (auto format : {F::xmltv, F::putio, F::tmdbDay, F::tmdbInstant, F::referral, F::iptvLastModified, F::iso8601}) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e19,
                       253402300800.0, -1e300}) {
      try {
        formatDate(format, at(bad));
        ADD_FAILURE() << nameOf(format) << " printed " << bad;
      } catch (const std::out_of_range& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.find("not a number") != std::string::npos || what.find("beyond") != std::string::npos)
            << nameOf(format) << ": " << what;
      }
    }
  }
}

TEST(DateText, CalendarFieldsInUTC) {
  ScopedDeviceContext kathmandu(deviceIn("Asia/Kathmandu"));  // not used: the fields are UTC's
  struct Case {
    double seconds;
    DateFields fields;
  };
  // -0.5 s floors to 1969-12-31T23:59:59; year 0 and 9999-12-31T23:59:59 are still read as fields.
  const Case cases[] = {
      {1711915230.9, {2024, 3, 31, 20, 0, 30}},
      {-0.5, {1969, 12, 31, 23, 59, 59}},  // rounded down, not toward zero
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {-62167219200, {0, 1, 1, 0, 0, 0}},
      {253402300799, {9999, 12, 31, 23, 59, 59}},
  };
  for (const auto& c : cases) {
    const auto f = utcFields(at(c.seconds));
    EXPECT_EQ(std::tie(f.year, f.month, f.day, f.hour, f.minute, f.second),
              std::tie(c.fields.year, c.fields.month, c.fields.day, c.fields.hour, c.fields.minute, c.fields.second))
        << c.seconds;
  }
  // NaN, minus infinity and 1e300 have no calendar fields and must throw.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 1e300})
    EXPECT_THROW(utcFields(at(bad)), std::out_of_range) << bad;
}

}  // namespace
