/*
 * Checks the address builders without a network. Table cases compare the real and masked texts for
 * plain credentials and for credentials full of reserved characters, and show that account
 * addresses without a host are refused. Catch-up start texts are checked across daylight-saving
 * changes, in both layouts, with an unknown zone and at the archive's limits. deviceAt with
 * ScopedDeviceContext pins the clock that catchupAddress reads through now().
 */
#include "vantry/iptv/playback.hpp"

#include "vantry/foundation/device_context.hpp"
#include "vantry/iptv/account_info.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vantry {
namespace {

Date at(double seconds) { return dateWithTimeIntervalSince1970(seconds); }

const IPTVAccountCredentials plain("http://provider.example:8080", "alice", "s3cret");
// Every character here means something somewhere in an address.
const IPTVAccountCredentials reserved("https://p.example/panel/", "bob smith", "p@ss/w:rd+&?#%;=ü");
// The expected percent-encoded forms of `reserved`'s user name and password; they appear unchanged
// in both the path and the query layouts.
const std::string reservedUser = "bob%20smith";
const std::string reservedPass = "p%40ss%2Fw%3Ard%2B%26%3F%23%25%3B%3D%C3%BC";

// Only the zone name varies between calls.
IPTVAccountInfo infoIn(const std::string& zone) {
  return IPTVAccountInfo("http://provider.example:8080", "alice", "s3cret", false, true, std::nullopt, 0, 1, zone, 0);
}

// The last argument is the channel's archive hours; 0 means no archive.
IPTVAPIBasicLiveStream channel(std::int64_t id, std::int64_t archiveHours) {
  return IPTVAPIBasicLiveStream("UK: Channel", 0, 1, id, std::nullopt, std::nullopt, archiveHours);
}

// A device whose clock stands at `seconds`.
DeviceContext deviceAt(double seconds) {
  DeviceContext context;
  context.timeZone = "UTC";
  // The clock truncates to whole seconds; every time given here is already whole.
  context.clock = [seconds] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
  };
  return context;
}

TEST(PlaybackAddress, EveryFormWithPlainAndReservedCredentials) {
  struct Case {
    const char* name;
    IPTVPlaybackAddress address;
    std::string url;
    std::string masked;
  };
  // The account address already ends in "/", so no second slash is added.
  const std::string r = "https://p.example/panel/";
  const Case cases[] = {
      {"live ts", liveStreamAddress(plain, 1001), "http://provider.example:8080/live/alice/s3cret/1001.ts",
       "http://provider.example:8080/live/***/***/1001.ts"},
      {"live m3u8", liveStreamAddress(plain, 1001, IPTVLiveStreamFormat::m3u8),
       "http://provider.example:8080/live/alice/s3cret/1001.m3u8", "http://provider.example:8080/live/***/***/1001.m3u8"},
      {"film", videoAddress(plain, 2001, IPTVAPIVideoExtension::mkv),
       "http://provider.example:8080/movie/alice/s3cret/2001.mkv", "http://provider.example:8080/movie/***/***/2001.mkv"},
      {"episode", episodeAddress(plain, IPTVAPISeriesEpisode(4001, 1, 1, IPTVAPIVideoExtension::mp4)),
       "http://provider.example:8080/series/alice/s3cret/4001.mp4", "http://provider.example:8080/series/***/***/4001.mp4"},
      {"reserved live", liveStreamAddress(reserved, 7), r + "live/" + reservedUser + "/" + reservedPass + "/7.ts",
       r + "live/***/***/7.ts"},
      {"reserved film", videoAddress(reserved, 8, IPTVAPIVideoExtension::avi),
       r + "movie/" + reservedUser + "/" + reservedPass + "/8.avi", r + "movie/***/***/8.avi"},
      {"reserved episode", episodeAddress(reserved, 9, IPTVAPIVideoExtension::ts),
       r + "series/" + reservedUser + "/" + reservedPass + "/9.ts", r + "series/***/***/9.ts"},
      // The address's query and fragment are not the server's; one "/" joins the path.
      {"address with a query", liveStreamAddress(IPTVAccountCredentials("http://h:1/x?y=1#z", "u", "p"), 1),
       "http://h:1/x/live/u/p/1.ts", "http://h:1/x/live/***/***/1.ts"},
  };
  // Each case is checked three ways: url(), description(), and printing through operator<<.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.address.url(), c.url);
    EXPECT_EQ(c.address.description(), c.masked);
    std::ostringstream printed;
    printed << c.address;
    EXPECT_EQ(printed.str(), c.masked);
  }
}

// Both the basic and the full film model must give the same address from their id and extension.
TEST(PlaybackAddress, FilmFromItsModels) {
  IPTVAPIBasicVideo basic(2002, "Inception", 10, IPTVAPIVideoExtension::mp4, 27205, std::nullopt, 2010, 0);
  EXPECT_EQ(videoAddress(plain, basic).url(), "http://provider.example:8080/movie/alice/s3cret/2002.mp4");
  EXPECT_EQ(videoAddress(plain, IPTVAPIVideo(basic)).url(), "http://provider.example:8080/movie/alice/s3cret/2002.mp4");
}

TEST(PlaybackAddress, AccountAddressWithoutHostIsRefusedWithoutItsSecrets) {
  // No authority, empty, relative, and an empty host with a password in its userinfo. Each must be
  // refused, and the message must not carry "hunter2".
  for (const char* url : {"provider.example:8080", "", "/relative/path", "http://user:hunter2@/x"}) {
    SCOPED_TRACE(url);
    try {
      liveStreamAddress(IPTVAccountCredentials(url, "alice", "hunter2"), 1);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("not an absolute address"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
  }
}

// 2024-03-31 01:00Z London moves to summer time; 2024-10-27 01:00Z back; New York 2024-03-10 07:00Z.
TEST(CatchupAddress, StartWrittenInTheProvidersZoneAcrossDaylightSavingChanges) {
  struct Case {
    const char* zone;
    double start;
    const char* text;
  };
  const Case cases[] = {
      {"Europe/London", 1711845000, "2024-03-31:00-30"},  // 00:30Z, still GMT
      {"Europe/London", 1711848600, "2024-03-31:02-30"},  // 01:30Z, BST: 01:xx local never exists
      {"Europe/London", 1711848659, "2024-03-31:02-30"},  // seconds dropped, not rounded
      {"Europe/London", 1729989000, "2024-10-27:01-30"},  // 00:30Z, BST
      {"Europe/London", 1729992600, "2024-10-27:01-30"},  // 01:30Z, GMT: the local hour repeats
      {"America/New_York", 1710052200, "2024-03-10:01-30"},  // 06:30Z, EST
      {"America/New_York", 1710055800, "2024-03-10:03-30"},  // 07:30Z, EDT
      {"Asia/Kolkata", 1710055800, "2024-03-10:13-00"},      // a half-hour offset
      {"UTC", 1710055800, "2024-03-10:07-30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    // The clock stands one hour after the start, so the start lies inside the 24-hour archive and
    // not in the future.
    ScopedDeviceContext device(deviceAt(c.start + 3600));
    auto catchup = catchupAddress(plain, channel(1001, 24), at(c.start), 90, infoIn(c.zone));
    EXPECT_EQ(catchup.startText, c.text);
    EXPECT_EQ(catchup.zoneName, c.zone);
    EXPECT_FALSE(catchup.zoneIsFallback);
    // The path layout is the default form.
    EXPECT_EQ(catchup.address.url(), std::string("http://provider.example:8080/timeshift/alice/s3cret/90/") + c.text + "/1001.ts");
  }
}

TEST(CatchupAddress, PathAndQueryFormsWithReservedCredentials) {
  // The clock is 1400 seconds after the start 1711848600, within the 7-hour archive.
  ScopedDeviceContext device(deviceAt(1711850000));
  auto path = catchupAddress(reserved, channel(1005, 7), at(1711848600), 45, infoIn("Europe/London"));
  EXPECT_EQ(path.address.url(),
            "https://p.example/panel/timeshift/" + reservedUser + "/" + reservedPass + "/45/2024-03-31:02-30/1005.ts");
  EXPECT_EQ(path.address.description(), "https://p.example/panel/timeshift/***/***/45/2024-03-31:02-30/1005.ts");

  auto query = catchupAddress(reserved, channel(1005, 7), at(1711848600), 45, infoIn("Europe/London"), IPTVCatchupForm::query);
  EXPECT_EQ(query.address.url(), "https://p.example/panel/streaming/timeshift.php?username=" + reservedUser + "&password=" +
                                     reservedPass + "&stream=1005&start=2024-03-31:02-30&duration=45");
  EXPECT_EQ(query.address.description(),
            "https://p.example/panel/streaming/timeshift.php?username=***&password=***&stream=1005&start=2024-03-31:02-30&duration=45");
}

TEST(CatchupAddress, UnknownProviderZoneFallsBackToUTCAndSaysSo) {
  ScopedDeviceContext device(deviceAt(1711850000));
  auto catchup = catchupAddress(plain, channel(1001, 7), at(1711848600), 30, infoIn("Mars/Olympus_Mons"));
  EXPECT_TRUE(catchup.zoneIsFallback);
  EXPECT_EQ(catchup.zoneName, "UTC");
  // 01:30Z is written as it stands, not as London's 02:30.
  EXPECT_EQ(catchup.startText, "2024-03-31:01-30");
}

TEST(CatchupAddress, RefusesWhatTheArchiveCannotServe) {
  const double present = 1711850000;
  ScopedDeviceContext device(deviceAt(present));
  struct Case {
    const char* name;
    std::int64_t archiveHours;
    double start;
    std::int64_t minutes;
    const char* message;
  };
  const Case cases[] = {
      {"no archive", 0, present - 600, 30, "keeps no archive"},
      {"zero minutes", 7, present - 600, 0, "at least one minute"},
      {"negative minutes", 7, present - 600, -5, "at least one minute"},
      {"older than the archive", 2, present - 2 * 3600 - 60, 30, "older than channel 1001's archive of 2 hours"},
      {"in the future", 7, present + 60, 30, "after the present"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      catchupAddress(plain, channel(1001, c.archiveHours), at(c.start), c.minutes, infoIn("Europe/London"));
      ADD_FAILURE() << "accepted";
    } catch (const IPTVCatchupError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The archive's edges are inside it.
  EXPECT_NO_THROW(catchupAddress(plain, channel(1001, 2), at(present - 2 * 3600), 30, infoIn("UTC")));
  // A start equal to the present is accepted; only a later one is refused.
  EXPECT_NO_THROW(catchupAddress(plain, channel(1001, 2), at(present), 30, infoIn("UTC")));
}

}  // namespace
}  // namespace vantry
