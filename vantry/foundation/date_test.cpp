/*
 * Tests the date helpers and the device context: the dictionary readers, the errors for dates with
 * no text, the ×1000 constructor, the compact "yyyyMMddHHmmss Z" text, zone offsets, rounding to
 * five minutes, the zone taken from TZ, and the locale's language, region and override. Tests
 * whose answers hang on a zone install a ScopedDeviceContext built by deviceIn, so the earlier
 * process-wide context comes back when the test's scope ends. The tests that change TZ or the
 * language override put them back themselves before returning, since nothing else restores them.
 */
#include "vantry/foundation/date.hpp"
#include "vantry/foundation/device_context.hpp"
#include "vantry/foundation/locale.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

using namespace vantry;

namespace {
// English in the US unless told otherwise; passing std::nullopt leaves the language or region
// absent, as the locale test does for a device with no region.
DeviceContext deviceIn(const std::string& zone, std::optional<std::string> language = "en",
                       std::optional<std::string> region = "US") {
  DeviceContext c;
  c.timeZone = zone;
  c.languageCode = std::move(language);
  c.regionCode = std::move(region);
  return c;
}
Date at(double seconds) { return dateWithTimeIntervalSince1970(seconds); }
}  // namespace

// The threshold is 10^12: 999999999999 stays seconds, about 31,700 years after 1970, while
// 1000000000000 is milliseconds, 10^9 seconds, which is 2001-09-09T01:46:40Z. A numeric text
// ("1700000000") reads as its number; a non-numeric text or a missing key reads as absent.
TEST(DateTest, SecondsOrMillisecondsFromDictionaries) {
  auto d = baseworks::parse(R"({"s":999999999999,"ms":1000000000000,"text":"1700000000","bad":"x","zero":0,
    "neg":-5,"id":603,"idText":"603"})").as_object();
  auto seconds = dateFromSecondsSince1970(d, "s");
  ASSERT_TRUE(seconds);
  EXPECT_GT(timeIntervalSince1970(*seconds), 31000.0 * 365 * 86400) << "below the threshold it is seconds";
  EXPECT_EQ(utcText(*dateFromSecondsSince1970(d, "ms")), "2001-09-09T01:46:40Z");
  EXPECT_EQ(timeIntervalSince1970(*dateFromSecondsSince1970(d, "text")), 1700000000.0);
  EXPECT_FALSE(dateFromSecondsSince1970(d, "bad"));
  EXPECT_FALSE(dateFromSecondsSince1970(d, "absent"));

  // Zero and negative ids read as absent, and a numeric text reads as the same id as the number.
  EXPECT_EQ(tmdbID(d, "zero"), std::nullopt);
  EXPECT_EQ(tmdbID(d, "neg"), std::nullopt);
  EXPECT_EQ(tmdbID(d, "id"), 603);
  EXPECT_EQ(tmdbID(d, "idText"), 603);
}

// Each case must throw a std::logic_error, which covers both std::out_of_range and
// std::invalid_argument, and the message must hold the case's word. 253402300800 is
// 10000-01-01T00:00:00Z, the first instant of a five-digit year.
TEST(DateTest, OutOfRangeValuesAreClearErrors) {
  ScopedDeviceContext utc(deviceIn("UTC"));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* says;
  } cases[] = {
      {"current time of no zone", [] { currentTimeIntervalSince1970(static_cast<const date::time_zone*>(nullptr)); },
       "zone"},
      {"NaN as text", [&] { iso8601String(at(nan)); }, "not a number"},
      {"infinity as text", [&] { iso8601String(at(inf)); }, "beyond"},
      {"a date past the writable years", [] { iso8601String(at(1e13)); }, "beyond"},
      {"a five-digit year", [] { iso8601String(at(253402300800.0)); }, "beyond"},
      {"a date before them", [] { iso8601String(at(-1e13)); }, "beyond"},
      {"the shared formatter", [&] { iso8601DateFormatter().string(at(nan)); }, "not a number"},
      {"a formatter of its own", [] { DateFormatter("Europe/Berlin").string(at(-1e300)); }, "beyond"},
  };
  // ADD_FAILURE is reached only when the call returns instead of throwing.
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // The edges that do have a text keep it.
  EXPECT_EQ(iso8601String(at(0)), "19700101000000 +0000");
  // 253402214400 is 9999-12-31T00:00:00Z, one day before the first unwritable instant, so it still
  // prints.
  EXPECT_EQ(iso8601String(at(253402214400.0)), "99991231000000 +0000");
}

// 1 becomes 1000 s and -2 becomes -2000 s; INT64_MAX / 100 times 1000 passes the signed 64-bit
// range and must throw.
TEST(DateTest, SecondsSince1970ConstructorMultipliesByAThousand) {
  EXPECT_EQ(timeIntervalSince1970(dateWithSecondsSince1970(1)), 1000.0);
  EXPECT_EQ(timeIntervalSince1970(dateWithSecondsSince1970(-2)), -2000.0);
  EXPECT_THROW(dateWithSecondsSince1970(INT64_MAX / 100), std::out_of_range);
}

// "+0100" places the text: 2024-02-01 00:30 at +01:00 is 2024-01-31T23:30Z. The refused texts lack
// the zone, end in a stray blank, have a short time, month 13, a five-digit offset, a letter, or
// nothing at all.
TEST(DateTest, CompactFormatParsesOnlyWithItsZone) {
  auto parsed = iso8601FromString("20240131235900 +0000");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(utcText(*parsed), "2024-01-31T23:59:00Z");
  EXPECT_EQ(utcText(*iso8601FromString("20240201003000 +0100")), "2024-01-31T23:30:00Z");
  // Years beyond the nanosecond clock's range read right.
  EXPECT_EQ(timeIntervalSince1970(*iso8601FromString("30000101000000 +0000")), 32503680000.0);
  EXPECT_EQ(timeIntervalSince1970(*iso8601FromString("16000101000000 +0000")), -11676096000.0);
  for (const char* bad : {"20240131235900", "20240131235900 ", "2024013123590 +0000", "20241331235900 +0000",
                          "20240131235900 +00000", "x0240131235900 +0000", ""})
    EXPECT_FALSE(iso8601FromString(bad)) << bad;

  // Printing uses the device's zone at the printed date: Paris is +0100 in January and +0200 in
  // July.
  ScopedDeviceContext paris(deviceIn("Europe/Paris"));
  EXPECT_EQ(iso8601String(*parsed), "20240201005900 +0100");
  EXPECT_EQ(iso8601String(*iso8601FromString("20240701120000 +0000")), "20240701140000 +0200") << "summer time";
}

// The fixed clock makes now 1,720,000,000, in July, but UTCToCurrentTime takes New York's offset
// at the given date: -4 h for the July date, -5 h for the January one.
// currentTimeIntervalSince1970 adds the named zone's offset to that fixed now, 5.5 h for Kolkata.
TEST(DateTest, ZoneOffsetsFollowTheDeviceZone) {
  auto fixedNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'720'000'000));  // July 2024
  DeviceContext c = deviceIn("America/New_York");
  c.clock = [fixedNow] { return fixedNow; };
  ScopedDeviceContext scope(c);
  EXPECT_EQ(timeIntervalSince1970(UTCToCurrentTime(at(1'720'000'000))), 1'720'000'000.0 - 4 * 3600);
  EXPECT_EQ(timeIntervalSince1970(UTCToCurrentTime(at(1'704'067'200))), 1'704'067'200.0 - 5 * 3600) << "January";
  EXPECT_EQ(currentTimeIntervalSince1970("Asia/Kolkata"), 1'720'000'000.0 + 5.5 * 3600);
  EXPECT_EQ(currentTimeIntervalSince1970("UTC"), 1'720'000'000.0);
}

// Cases trace the rounding: minute 22 with remainder 2 goes down to 20, minute 23 with remainder 3
// goes up to 25, and 58 goes up to 60, carrying into the next hour.
TEST(DateTest, RoundsToTheNearestFiveMinutes) {
  ScopedDeviceContext utc(deviceIn("UTC"));
  const double base = 1'704'103'200;  // 2024-01-01T10:00:00Z
  const std::vector<std::pair<double, double>> cases = {
      {base + 22 * 60 + 59, base + 20 * 60},   // 10:22:59 -> 10:20
      {base + 23 * 60, base + 25 * 60},        // 10:23 -> 10:25
      {base + 58 * 60 + 30, base + 3600},      // 10:58:30 -> 11:00, minute 60 carries
      {base + 57 * 60, base + 55 * 60},        // 10:57 -> 10:55 (remainder 2 goes down)
      {base, base},
      {base + 0.75, base},                     // fractions of a second are dropped
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(timeIntervalSince1970(roundedToNearestFiveMinutes(at(input))), expected) << utcText(at(input));
  // 10:02Z is 15:47 in Kathmandu, which rounds to 15:45 local, that is 10:00Z.
  ScopedDeviceContext kathmandu(deviceIn("Asia/Kathmandu"));  // +05:45: minutes are the local ones
  EXPECT_EQ(utcText(roundedToNearestFiveMinutes(at(base + 2 * 60))), "2024-01-01T10:00:00Z");
}

// TZ is saved first and restored at the end, so later tests see the process's own value. With TZ
// unset, the zone found is the system's, and it must resolve to a zone.
TEST(DeviceContextTest, TheZoneComesFromTZWhenItNamesAZoneFile) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("TZ");
  const std::string system = DeviceContext::fromEnvironment().timeZone;
  EXPECT_NE(DeviceContext{.timeZone = system}.zone(), nullptr);
  const std::pair<const char*, std::string> cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Asia/Tokyo", "Asia/Tokyo"},
      {"Nowhere/Land", system},        // unknown: the system's zone
      {"../../../etc/passwd", system},  // not a zone name: never a path outside the zone files
      {"/etc/passwd", system},
  };
  for (const auto& [tz, expected] : cases) {
    SCOPED_TRACE(tz);
    ::setenv("TZ", tz, 1);
    // A leading colon is dropped; unknown names and paths fall back to the system zone found
    // without TZ.
    EXPECT_EQ(DeviceContext::fromEnvironment().timeZone, expected);
  }
  if (previous) {
    ::setenv("TZ", previous->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

// Without a region there is no language-region pair. The override replaces only the language,
// keeping the device's region ("pt-BR"), and clearing it brings back "en".
TEST(LocaleTest, LanguageRegionAndOverride) {
  {
    ScopedDeviceContext device(deviceIn("UTC", "en", std::nullopt));
    EXPECT_EQ(Locale::tmdbLanguageCode(), "en");
    EXPECT_EQ(Locale::tmdbLangage(), std::nullopt) << "no region, no language-region pair";
  }
  ScopedDeviceContext brazil(deviceIn("America/Sao_Paulo", "en", "BR"));
  EXPECT_EQ(Locale::tmdbLangage(), "en-BR");
  TMDBAPIKitOverrides::setLanguageOverride("pt");
  EXPECT_EQ(Locale::tmdbLanguageCode(), "pt");
  EXPECT_EQ(Locale::tmdbLangage(), "pt-BR");
  EXPECT_EQ(Locale::tmdbRegion(), "BR");
  TMDBAPIKitOverrides::setLanguageOverride(std::nullopt);
  EXPECT_EQ(Locale::tmdbLanguageCode(), "en");

  // Locale names are cut at '.' or '@' and split at '_' or '-'; "C" and the empty name give "en"
  // with no region.
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>> names = {
      {"pt_BR.UTF-8", "pt", "BR"}, {"fr_FR@euro", "fr", "FR"}, {"de", "de", std::nullopt},
      {"C.UTF-8", "en", std::nullopt}, {"", "en", std::nullopt}};
  for (const auto& [name, language, region] : names) {
    auto [l, r] = languageAndRegion(name);
    EXPECT_EQ(l, language) << name;
    EXPECT_EQ(r, region) << name;
  }
}

// Two threads toggle the override between one long value and absent, 2000 times each, while two
// read it. Any value a reader sees other than absent or the whole string counts as torn. The
// override is cleared afterwards so other tests start without it.
TEST(LocaleTest, OverrideIsSafeUnderConcurrentReadsAndWrites) {
  std::vector<std::thread> threads;
  std::atomic<int> torn{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 2) {
          TMDBAPIKitOverrides::setLanguageOverride(i % 2 ? std::optional<std::string>("language-long-value-es")
                                                         : std::nullopt);
        } else if (auto v = TMDBAPIKitOverrides::languageOverride(); v && *v != "language-long-value-es") {
          ++torn;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  TMDBAPIKitOverrides::setLanguageOverride(std::nullopt);
  EXPECT_EQ(torn.load(), 0);
}
