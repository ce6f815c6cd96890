/*
 * Checks how IPTVAccountInfo reads a provider answer under a pinned device clock and zone:
 * defaults, the activity rule, the daylight-saving correction of expiry dates, the key named when
 * a required field is wrong, the encoded round trip, and the probe's masked printout. The tests
 * that build from a provider answer first install a ScopedDeviceContext from deviceAt, because the
 * offset is computed from the device's zone at the clock's instant. answer supplies a minimal
 * valid dictionary that each case overrides key by key.
 */
#include "vantry/iptv/account_info.hpp"

#include "vantry/foundation/device_context.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using baseworks::JSONDictionary;

// 2024-01-15 12:00:00 UTC: winter, so no daylight saving in Berlin or New York.
constexpr double winterNow = 1705320000;
// 2024-07-15 12:00:00 UTC: summer.
constexpr double summerNow = 1721044800;

// A context whose clock always returns the given instant and whose zone is the given identifier;
// the double goes through duration_cast, so 1705320000 becomes exactly that many seconds after
// 1970 on the system clock.
DeviceContext deviceAt(double seconds, std::string zone = "UTC") {
  DeviceContext c;
  c.timeZone = std::move(zone);
  c.clock = [seconds] {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
  };
  return c;
}

JSONDictionary answer(JSONDictionary user = {}, JSONDictionary server = {}) {
  JSONDictionary u{{"username", "alice"}, {"password", "pw"}, {"status", "Active"}};
  JSONDictionary s{{"url", "tv.example.com"}, {"port", "8080"}, {"server_protocol", "http"},
                   {"timestamp_now", 1705320000}, {"timezone", "Europe/Berlin"}};
  return {{"user_info", baseworks::operator+(u, user)}, {"server_info", baseworks::operator+(s, server)}};
}

// Numbers arrive as texts here ("1", "2", "1800000000") and are still read; the offset is 0
// because in January neither the UTC device nor Berlin saves daylight, so the expiry stays at
// 1800000000.
TEST(IPTVAccountInfoTest, ReadsAProviderAnswer) {
  ScopedDeviceContext device(deviceAt(winterNow));
  IPTVAccountInfo info(answer({{"exp_date", "1800000000"}, {"is_trial", "1"}, {"active_cons", "2"},
                               {"max_connections", "3"}},
                              {{"port", 443}, {"server_protocol", "https"}}));
  EXPECT_EQ(info.url, "https://tv.example.com:443");
  EXPECT_EQ(info.username, "alice");
  EXPECT_EQ(info.password, "pw");
  EXPECT_TRUE(info.isTrial);
  EXPECT_TRUE(info.isActive);
  ASSERT_TRUE(info.expiryDate);
  EXPECT_DOUBLE_EQ(timeIntervalSince1970(*info.expiryDate), 1800000000);
  EXPECT_EQ(info.activeConnections, 2);
  EXPECT_EQ(info.maximumConnections, 3);
  EXPECT_EQ(info.timezone, "Europe/Berlin");
  EXPECT_EQ(info.serverTimeOffset, 0);
}

// With exp_date, active_cons and max_connections absent, the expiry stays empty and the counts
// fall back to 0 and 1.
TEST(IPTVAccountInfoTest, DefaultsWhenOptionalFieldsAreMissing) {
  ScopedDeviceContext device(deviceAt(winterNow));
  IPTVAccountInfo info(answer({{"is_trial", "0"}}));
  EXPECT_FALSE(info.isTrial);
  EXPECT_EQ(info.activeConnections, 0);
  EXPECT_EQ(info.maximumConnections, 1);
  EXPECT_FALSE(info.expiryDate);
}

// A status of exactly "Active" wins even past expiry; any other status, including lower-case
// "active" or null, is active only while exp_date lies after the pinned now (winterNow + 100 yes,
// winterNow - 100 no, no date no).
TEST(IPTVAccountInfoTest, ActivityFollowsStatusThenExpiry) {
  ScopedDeviceContext device(deviceAt(winterNow));
  struct Case {
    const char* name;
    JSONDictionary user;
    bool active;
  } cases[] = {
      {"Active, expired", {{"status", "Active"}, {"exp_date", winterNow - 100}}, true},
      {"other status, future expiry", {{"status", "Expired"}, {"exp_date", winterNow + 100}}, true},
      {"other status, past expiry", {{"status", "Expired"}, {"exp_date", winterNow - 100}}, false},
      {"lower-case active, no expiry", {{"status", "active"}}, false},
      {"no status, no expiry", {{"status", nullptr}}, false},
  };
  for (const auto& c : cases) {
    IPTVAccountInfo info(answer(c.user));
    EXPECT_EQ(info.isActive, c.active) << c.name;
  }
  // Without exp_date the expiry stays absent rather than being read as zero.
  EXPECT_FALSE(IPTVAccountInfo(answer({{"status", "active"}})).expiryDate);
}

TEST(IPTVAccountInfoTest, ServerTimeOffsetIsTheDaylightSavingDifference) {
  {
    // UTC device in July against Berlin saving one hour: 0 - 3600 = -3600, and the expiry moves
    // from 1800000000 to 1799996400.
    ScopedDeviceContext device(deviceAt(summerNow, "UTC"));
    IPTVAccountInfo info(answer({{"exp_date", 1800000000}}));  // Berlin in summer saves one hour
    EXPECT_EQ(info.serverTimeOffset, -3600);
    EXPECT_DOUBLE_EQ(timeIntervalSince1970(*info.expiryDate), 1800000000 - 3600);
  }
  {
    ScopedDeviceContext device(deviceAt(summerNow, "America/New_York"));
    // A New York device saving 3600 against Tokyo saving 0 gives 3600; against Berlin, which also
    // saves 3600 in July, it gives 0.
    EXPECT_EQ(IPTVAccountInfo(answer({}, {{"timezone", "Asia/Tokyo"}})).serverTimeOffset, 3600);
    EXPECT_EQ(IPTVAccountInfo(answer()).serverTimeOffset, 0);
  }
}

TEST(IPTVAccountInfoTest, DaylightSavingIsHowFarTheClockRunsAheadOfWinterTime) {
  // Dublin's zone data gives a higher standard offset in summer and a negative saving in winter; it
  // must read like London. Sydney's summer is January.
  struct Case {
    const char* zone;
    double january;
    double july;
  } cases[] = {
      {"Europe/London", 0, 3600}, {"Europe/Dublin", 0, 3600}, {"America/New_York", 0, 3600},
      {"Australia/Sydney", 3600, 0}, {"Asia/Kolkata", 0, 0},     {"UTC", 0, 0},
  };
  for (const auto& c : cases) {
    // Each zone is tried on both sides against UTC: on the device its saving adds to the offset
    // and to the expiry, on the server it subtracts, so Sydney in January gives +3600 and -3600
    // respectively.
    for (auto [now, saving] : {std::pair{winterNow, c.january}, std::pair{summerNow, c.july}}) {
      const std::string when = now == winterNow ? " in January" : " in July";
      {
        ScopedDeviceContext device(deviceAt(now, c.zone));  // device side, server in UTC
        IPTVAccountInfo info(answer({{"exp_date", 1800000000}}, {{"timezone", "UTC"}}));
        EXPECT_EQ(info.serverTimeOffset, saving) << c.zone << when << ", on the device";
        EXPECT_DOUBLE_EQ(timeIntervalSince1970(*info.expiryDate), 1800000000 + saving) << c.zone << when;
      }
      {
        ScopedDeviceContext device(deviceAt(now, "UTC"));  // server side
        EXPECT_EQ(IPTVAccountInfo(answer({}, {{"timezone", c.zone}})).serverTimeOffset, -saving)
            << c.zone << when << ", on the server";
      }
    }
  }
  // Both sides in zones that save: Dublin and London agree all year.
  for (double now : {winterNow, summerNow}) {
    ScopedDeviceContext device(deviceAt(now, "Europe/Dublin"));
    EXPECT_EQ(IPTVAccountInfo(answer({}, {{"timezone", "Europe/London"}})).serverTimeOffset, 0);
  }
}

// The first case reports server_info although user_info lacks its fields too, so both dictionaries
// are checked before any field in them; a text timestamp, a boolean port, a numeric url and an
// unknown zone all count as absent.
TEST(IPTVAccountInfoTest, RequiredFieldsNameWhatIsWrong) {
  ScopedDeviceContext device(deviceAt(winterNow));
  struct Case {
    JSONDictionary json;
    std::string key;
  } cases[] = {
      {{{"user_info", {{"auth", 0}}}}, "server_info"},
      {answer({}, {{"timestamp_now", "1705320000"}}), "timestamp_now"},
      {answer({}, {{"timezone", "Mars/Olympus_Mons"}}), "timezone"},
      {answer({}, {{"port", true}}), "port"},
      {answer({{"password", nullptr}}), "password"},
      {answer({}, {{"url", 7}}), "url"},
      {{{"server_info", answer().at("server_info")}, {"user_info", "x"}}, "user_info"},
  };
  for (const auto& c : cases) {
    try {
      IPTVAccountInfo info(c.json);
      ADD_FAILURE() << "built without " << c.key;
    } catch (const baseworks::MissingKeyError& e) {
      EXPECT_EQ(e.key(), c.key);
      // Only the key may appear in the error text; the password value "pw" must not show up in it.
      EXPECT_EQ(std::string(e.what()).find("pw"), std::string::npos);
    }
  }
}

// The half second in 1700000000.5 survives encoding because dates are stored as seconds in a
// double; a decoded copy compares and hashes equal to the original.
TEST(IPTVAccountInfoTest, EncodedFormRoundTripsAndOmitsAbsentExpiry) {
  IPTVAccountInfo info("http://h:1", "u", "p", true, false, dateWithTimeIntervalSince1970(1700000000.5), 1, 2,
                       "Europe/Paris", -3600);
  auto encoded = baseworks::encodedDictionary(info);
  EXPECT_EQ(encoded.at("expiryDate").as_double(), 1700000000.5);
  EXPECT_EQ(encoded.at("timezone").as_string(), "Europe/Paris");
  EXPECT_EQ(baseworks::decodeEncoded<IPTVAccountInfo>(encoded), info);
  EXPECT_EQ(std::hash<IPTVAccountInfo>{}(baseworks::decodeEncoded<IPTVAccountInfo>(encoded)),
            std::hash<IPTVAccountInfo>{}(info));

  auto noExpiry = info;
  // An absent expiry leaves no key at all, and decoding without it gives back the absent value.
  noExpiry.expiryDate.reset();
  auto encodedNoExpiry = baseworks::encodedDictionary(noExpiry);
  EXPECT_FALSE(encodedNoExpiry.contains("expiryDate"));
  EXPECT_EQ(baseworks::decodeEncoded<IPTVAccountInfo>(encodedNoExpiry), noExpiry);

  // Unlike expiryDate, serverTimeOffset is required when decoding.
  encoded.erase("serverTimeOffset");
  EXPECT_THROW(baseworks::decodeEncoded<IPTVAccountInfo>(encoded), std::exception);

  // withUpdatedURL changes only url, so changing it back restores a value equal to the original.
  auto moved = info.withUpdatedURL("https://other:2");
  EXPECT_EQ(moved.url, "https://other:2");
  EXPECT_EQ(moved.withUpdatedURL("http://h:1"), info);
}

// Masking reaches into a dictionary held inside a list ("deep"), while other keys print unchanged
// and compact, as "auth":1.
TEST(IPTVProbeTest, PrintsTheAnswerWithCredentialsMasked) {
  JSONDictionary json{{"user_info", {{"username", "alice"}, {"password", "hunter2"}, {"auth", 1}}},
                      {"list", {JSONDictionary{{"password", "deep"}}}}};
  testing::internal::CaptureStdout();
  IPTVXXXResponse response(json);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("hunter2"), std::string::npos);
  EXPECT_EQ(out.find("alice"), std::string::npos);
  EXPECT_EQ(out.find("deep"), std::string::npos);
  EXPECT_NE(out.find("\"auth\":1"), std::string::npos);
}

}  // namespace
}  // namespace vantry
