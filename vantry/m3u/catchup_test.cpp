// Catch-up templates, the conventions players use, and the masking of playlist addresses.
#include "vantry/m3u/catchup.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vantry {
namespace {

// 2024-03-31T20:05:09Z, a catch-up of 30 minutes, asked at 2024-03-31T22:00:00Z.
const Date start = dateWithTimeIntervalSince1970(1711915509);
// With start at 1711915509, end is 1711917309 (1800 seconds later). Every expected number below is
// derived from these three instants.
const Date end = start + std::chrono::minutes(30);
// The present is 6891 seconds after the start (1711922400 − 1711915509). That gives {offset} =
// 6891, and {offset:60} = 114 because the division drops the remainder of 114.85.
const Date present = dateWithTimeIntervalSince1970(1711922400);

// Each case pairs a template with its expansion. {duration:3600} gives 0 because 1800/3600 is
// truncated. The (b) form's "yy" writes a two-digit year. Malformed or unknown tokens, including a
// zero divisor in {duration:0}, must come back unchanged rather than fail.
TEST(M3UCatchupTemplateTest, EveryTokenFillsFromTheInstants) {
  const M3UCatchupTimes times{start, end, present};
  const std::pair<const char*, const char*> cases[] = {
      {"{utc}|{start}|${start}|{utcstart}", "1711915509|1711915509|1711915509|1711915509"},
      {"{utcend}|{end}|${end}", "1711917309|1711917309|1711917309"},
      {"{lutc}|{now}|{timestamp}|${now}|${timestamp}", "1711922400|1711922400|1711922400|1711922400|1711922400"},
      {"{duration}|${duration}|{duration:60}|{duration:3600}", "1800|1800|30|0"},
      {"{offset}|${offset}|{offset:60}", "6891|6891|114"},
      {"{Y}-{m}-{d}T{H}:{M}:{S}", "2024-03-31T20:05:09"},
      {"{utc:Y-m-d H:M:S}|{utcend:YmdHMS}|{lutc:H-M}", "2024-03-31 20:05:09|20240331203509|22-00"},
      {"{start:Ymd}|{end:HM}", "20240331|2035"},
      {"?playbackbegin=${(b)yyyyMMddHHmmss}&playbackend=${(e)yyyyMMddHHmmss}",
       "?playbackbegin=20240331200509&playbackend=20240331203509"},
      {"${(b)yy-MM-dd HH:mm}", "24-03-31 20:05"},
      // Anything else is copied as it stands.
      {"{unknown} {duration:0} {duration:x} {utc", "{unknown} {duration:0} {duration:x} {utc"},
      {"${notatoken} $ {} }{", "${notatoken} $ {} }{"},
      {"", ""},
      {"plain text", "plain text"},
  };
  // The template is streamed after a failed comparison so the report names the case that broke.
  for (const auto& [text, expected] : cases) EXPECT_EQ(expandM3UCatchupTemplate(text, times), expected) << text;
}

// The expected string is the UTC calendar fields. If expansion used the device's zone, a zone east
// of UTC would print 2024-01-01 and this comparison would fail.
TEST(M3UCatchupTemplateTest, FieldsAreWrittenInUTCWhateverTheDeviceZone) {
  // 23:30 UTC on the last day of a year is the next year in any zone east of UTC.
  const Date late = dateWithTimeIntervalSince1970(1704065400);  // 2023-12-31T23:30:00Z
  // The same instant is passed as start, end and present, since only the start's fields are
  // written.
  EXPECT_EQ(expandM3UCatchupTemplate("{Y}{m}{d}{H}{M}", {late, late, late}), "202312312330");
}

// Builds an entry with only the fields catch-up reads: address, "catchup" mode, catch-up source
// and catchup days. Everything else keeps M3UEntry's defaults, and the attributes list starts
// empty.
M3UEntry entry(std::string url, std::optional<std::string> catchup, std::optional<std::string> source = std::nullopt,
               std::optional<std::int64_t> days = std::nullopt) {
  M3UEntry e;
  e.title = "Channel";
  e.url = std::move(url);
  e.catchup = std::move(catchup);
  e.catchupSource = std::move(source);
  e.catchupDays = days;
  return e;
}

// Every case asks for 30 minutes from the shared start at the shared present. Flussonic range
// forms write START-DURATION as 1711915509-1800, and relative forms write 6891 seconds. Xtream
// forms write MIN 30 and the start as 2024-03-31:20-05, dropping its seconds. The bare Xtream form
// gains ".ts", and the upper-case "XC" is still recognised.
TEST(M3UCatchupAddressTest, EachConventionRewritesTheStreamAsPlayersDo) {
  struct Case {
    const char* name;
    M3UEntry entry;
    M3UFlussonicForm form;
    const char* expected;
    M3UCatchupConvention convention;
  };
  // A default header carries no attributes, so the convention and correction come only from each
  // entry.
  const M3UPlaylistHeader header;
  const Case cases[] = {
      {"default: the source is the address",
       entry("http://s.example/live/b.ts", "default", "http://s.example/b.ts?cutv={Y}-{m}-{d}T{H}:{M}:{S}&d={duration:60}"),
       M3UFlussonicForm::range, "http://s.example/b.ts?cutv=2024-03-31T20:05:09&d=30", M3UCatchupConvention::templated},
      {"vod reads as default", entry("plugin://x", "vod", "http://s.example/v?t={utc}"), M3UFlussonicForm::range,
       "http://s.example/v?t=1711915509", M3UCatchupConvention::templated},
      {"append", entry("http://s.example/c.ts?token=t", "append", "&cutv={utc}-{utcend}"), M3UFlussonicForm::range,
       "http://s.example/c.ts?token=t&cutv=1711915509-1711917309", M3UCatchupConvention::append},
      {"append keeps the | suffix last", entry("http://s.example/c.m3u8|User-Agent=UA", "append", "?utc={utc}"),
       M3UFlussonicForm::range, "http://s.example/c.m3u8?utc=1711915509|User-Agent=UA", M3UCatchupConvention::append},
      {"shift without a query", entry("http://s.example/d.m3u8", "shift"), M3UFlussonicForm::range,
       "http://s.example/d.m3u8?utc=1711915509&lutc=1711922400", M3UCatchupConvention::shift},
      {"shift with a query and a suffix", entry("http://s.example/d.m3u8?a=1|Referer=r", "timeshift"), M3UFlussonicForm::range,
       "http://s.example/d.m3u8?a=1&utc=1711915509&lutc=1711922400|Referer=r", M3UCatchupConvention::shift},
      {"flussonic HLS by range", entry("http://list.tv:8888/325/index.m3u8?token=secret", "flussonic"), M3UFlussonicForm::range,
       "http://list.tv:8888/325/index-1711915509-1800.m3u8?token=secret", M3UCatchupConvention::flussonic},
      {"flussonic mono, relative", entry("http://list.tv:8888/325/mono.m3u8?token=secret", "fs"), M3UFlussonicForm::relative,
       "http://list.tv:8888/325/mono-timeshift_rel-6891.m3u8?token=secret", M3UCatchupConvention::flussonic},
      {"flussonic MPEG-TS by range", entry("http://list.tv:8888/325/mpegts?token=secret", "flussonic-ts"), M3UFlussonicForm::range,
       "http://list.tv:8888/325/archive-1711915509-1800.ts?token=secret", M3UCatchupConvention::flussonic},
      {"flussonic MPEG-TS relative", entry("http://list.tv:8888/325/video.ts", "flussonic"), M3UFlussonicForm::relative,
       "http://list.tv:8888/325/timeshift_rel-6891.ts", M3UCatchupConvention::flussonic},
      {"xc, bare form", entry("http://list.tv:8080/my@account.xc/my_password/1477", "xc"), M3UFlussonicForm::range,
       "http://list.tv:8080/timeshift/my@account.xc/my_password/30/2024-03-31:20-05/1477.ts", M3UCatchupConvention::xc},
      {"xc, live form keeps its container", entry("http://list.tv:8080/live/u/p/1477.m3u8", "xc"), M3UFlussonicForm::range,
       "http://list.tv:8080/timeshift/u/p/30/2024-03-31:20-05/1477.m3u8", M3UCatchupConvention::xc},
      {"xc below a path", entry("http://p.example/iptv/u/p/7", "XC"), M3UFlussonicForm::range,
       "http://p.example/iptv/timeshift/u/p/30/2024-03-31:20-05/7.ts", M3UCatchupConvention::xc},
      {"no mode, catchup days: shift", entry("http://s.example/e.ts", std::nullopt, std::nullopt, 3), M3UFlussonicForm::range,
       "http://s.example/e.ts?utc=1711915509&lutc=1711922400", M3UCatchupConvention::shift},
      {"no mode, a source: the template", entry("http://s.example/e.ts", std::nullopt, "http://a.example/{utc}"),
       M3UFlussonicForm::range, "http://a.example/1711915509", M3UCatchupConvention::templated},
  };
  for (const auto& c : cases) {
    // The flussonic form is passed explicitly; it matters only for flussonic cases, and the other
    // conventions are expected to ignore it.
    auto result = m3uCatchupAddress(c.entry, header, start, 30, present, c.form);
    EXPECT_EQ(result.address.url(), c.expected) << c.name;
    // The convention is checked separately, since the no-mode cases must report which rule was
    // inferred, not just the address.
    EXPECT_EQ(result.convention, c.convention) << c.name;
  }
}

// A correction of −1.5 hours moves start and end back 5400 seconds: 1711915509 becomes 1711910109
// and 1711917309 becomes 1711911909. {lutc} stays 1711922400, so the present is not corrected.
TEST(M3UCatchupAddressTest, CatchupCorrectionMovesTheInstantsWritten) {
  auto e = entry("http://s.example/x", "default", "http://s.example/a?s={utc}&e={utcend}&n={lutc}");
  // The correction is read from the entry's generic attribute list, as a decimal number of hours.
  e.attributes.push_back({"catchup-correction", "-1.5"});
  EXPECT_EQ(m3uCatchupAddress(e, {}, start, 30, present).address.url(),
            "http://s.example/a?s=1711910109&e=1711911909&n=1711922400");
  // The header's applies when the entry has none.
  M3UPlaylistHeader header;
  // A header correction of 2 hours adds 7200 seconds: 1711915509 becomes 1711922709. It applies
  // only because this entry carries no correction of its own.
  header.attributes.push_back({"catchup-correction", "2"});
  auto plain = entry("http://s.example/x", "default", "http://s.example/a?s={utc}");
  EXPECT_EQ(m3uCatchupAddress(plain, header, start, 30, present).address.url(), "http://s.example/a?s=1711922709");
}

// Each case must raise M3UCatchupError whose message contains the given phrase. In the archive
// case, one day of catchup is exceeded by a start 25 hours back. In the "xc on another address"
// case, "live.m3u8" is not a numeric stream id.
TEST(M3UCatchupAddressTest, WhatCannotBeAskedForIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    M3UEntry entry;
    Date start;
    std::int64_t minutes;
    const char* mentions;
  };
  const Case cases[] = {
      {"no catch-up", entry("http://s.example/a", std::nullopt), start, 30, "has no catch-up"},
      {"an unknown convention", entry("http://s.example/a", "rewind"), start, 30, "\"rewind\", which is none of"},
      {"default without a source", entry("http://s.example/a", "default"), start, 30, "without a catch-up source"},
      {"append without a source", entry("http://s.example/a", "append"), start, 30, "without a catch-up source"},
      {"zero minutes", entry("http://s.example/a", "shift"), start, 0, "at least one minute"},
      {"a start in the future", entry("http://s.example/a", "shift"), present + std::chrono::minutes(1), 30, "after the present"},
      {"older than the archive", entry("http://s.example/a", "shift", std::nullopt, 1), present - std::chrono::hours(25), 30,
       "keeps 1 day(s) of archive"},
      {"xc on another address", entry("http://s.example/u/p/live.m3u8", "xc"), start, 30, "not an Xtream stream address"},
      {"flussonic on another address", entry("http://s.example/", "flussonic"), start, 30, "not a Flussonic stream address"},
      {"flussonic on a file it cannot rewrite", entry("http://s.example/a/b.mp4", "flussonic"), start, 30, "not a Flussonic"},
  };
  for (const auto& c : cases) {
    try {
      // An empty header is passed so no header default can supply a convention or correction.
      m3uCatchupAddress(c.entry, {}, c.start, c.minutes, present);
      // Reached only when no exception was thrown. Any exception other than M3UCatchupError
      // escapes the catch and fails the test by itself.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const M3UCatchupError& e) {
      // Only a substring is required, so the rest of each message may change freely.
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// The first address has user and password segments but an id the Xtream rewrite rejects. Its
// refusal message must still hide them.
TEST(M3UCatchupAddressTest, ErrorsAndPrintedAddressesNeverShowTheCredentials) {
  // "1477.mp4x/extra" keeps the address from the Xtream shape that the rewrite needs, so the call
  // throws.
  auto e = entry("http://list.tv:8080/secret-user/secret-pass/1477.mp4x/extra", "xc");
  try {
    m3uCatchupAddress(e, {}, start, 30, present);
    ADD_FAILURE() << "no error";
  } catch (const M3UCatchupError& error) {
    // No "secret" fragment may appear anywhere in the message, covering both the user and the
    // password segments.
    EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
  }
  // This address does have the Xtream shape, so the rewrite succeeds and yields a timeshift
  // address containing the credentials.
  auto ok = m3uCatchupAddress(entry("http://list.tv:8080/live/secret-user/secret-pass/1477.ts", "xc"), {}, start, 30, present);
  std::ostringstream printed;
  printed << ok.address;
  // Printing goes through operator<<, which must show the masked form with both segments as "***".
  EXPECT_EQ(printed.str(), "http://list.tv:8080/timeshift/***/***/30/2024-03-31:20-05/1477.ts");
  // url() must still carry the real password, because it is what the player receives.
  EXPECT_NE(ok.address.url().find("secret-pass"), std::string::npos) << "the real address keeps them";
}

// Masking covers user information, Xtream path segments (live, movie, bare, below a prefix,
// timeshift) and credential query keys matched regardless of case. The "|" suffix and a "#"
// fragment are kept. Addresses with nothing to hide must come back byte for byte.
TEST(M3UAddressMaskingTest, CredentialsAreMaskedAndEverythingElseIsKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h:8080/live/user/pass/1001.ts", "http://h:8080/live/***/***/1001.ts"},
      {"http://h:8080/movie/user/pass/2001.mkv", "http://h:8080/movie/***/***/2001.mkv"},
      {"http://h:8080/user/pass/1001", "http://h:8080/***/***/1001"},
      {"http://h/iptv/user/pass/1001", "http://h/iptv/***/***/1001"},
      {"http://h/timeshift/user/pass/60/2024-01-01:10-00/5.ts", "http://h/timeshift/***/***/60/2024-01-01:10-00/5.ts"},
      {"http://h/get.php?username=u&password=p&type=m3u_plus", "http://h/get.php?username=***&password=***&type=m3u_plus"},
      {"http://h/325/index.m3u8?token=abc&x=1", "http://h/325/index.m3u8?token=***&x=1"},
      {"https://u:p@h.example/a.m3u8", "https://***@h.example/a.m3u8"},
      {"http://h/a.m3u8?Password=p|User-Agent=UA", "http://h/a.m3u8?Password=***|User-Agent=UA"},
      // Nothing to mask: unchanged, byte for byte.
      {"http://h/live/channel/index.m3u8", "http://h/live/channel/index.m3u8"},
      {"http://h/hls/bbc1.m3u8?quality=hd", "http://h/hls/bbc1.m3u8?quality=hd"},
      {"[NO PUBLIC STREAM]", "[NO PUBLIC STREAM]"},
      {"rtsp://h:554/stream", "rtsp://h:554/stream"},
      {"stream/chunklist.m3u8", "stream/chunklist.m3u8"},
      // The path's shape is kept around what is masked.
      {"//h?token=t", "//h?token=***"},
      {"http://u:p@h/", "http://***@h/"},
      {"http://h?token=t", "http://h?token=***"},
      {"http://h//u/p/1?key=k#f", "http://h//***/***/1?key=***#f"},
      {"", ""},
  };
  for (const auto& [address, masked] : cases) {
    EXPECT_EQ(maskedM3UAddress(address), masked) << address;
    // Masking is idempotent: "***" values and segments are left as they are on a second pass.
    EXPECT_EQ(maskedM3UAddress(masked), masked) << "masking again changes nothing: " << address;
  }
}

// Convention names are matched regardless of case, as "Append" shows. "archive" is not a name any
// convention answers to, so the result is empty.
TEST(M3UCatchupConventionTest, NamesPlayersUseAreKnown) {
  EXPECT_EQ(m3uCatchupConvention("default"), M3UCatchupConvention::templated);
  EXPECT_EQ(m3uCatchupConvention("Append"), M3UCatchupConvention::append);
  EXPECT_EQ(m3uCatchupConvention("flussonic-hls"), M3UCatchupConvention::flussonic);
  EXPECT_EQ(m3uCatchupConvention("xc"), M3UCatchupConvention::xc);
  EXPECT_FALSE(m3uCatchupConvention("archive"));
}

}  // namespace
}  // namespace vantry
