// Guide matching of playlist entries (tvg-id, then tvg-name, then clean name), the guide kept to the
// playlist's channels while it streams, and now/next with tvg-shift.
#include "vantry/m3u/guide.hpp"

#include "testing/gzip.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

// 2024-02-01: programmes at 09:00 and 10:00 UTC.
const char* guideXML = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <channel id="bbc1.uk"><display-name>BBC One</display-name></channel>
  <channel id="daserste.de"><display-name lang="de">Das Erste HD</display-name><display-name>ARD</display-name></channel>
  <channel id="nhk.jp"><display-name>NHK総合</display-name></channel>
  <channel id="other.xx"><display-name>Nobody's Channel</display-name></channel>
  <programme start="20240201090000 +0000" stop="20240201100000 +0000" channel="bbc1.uk"><title>Breakfast</title></programme>
  <programme start="20240201100000 +0000" stop="20240201110000 +0000" channel="bbc1.uk"><title>News</title></programme>
  <programme start="20240201090000 +0000" stop="20240201110000 +0000" channel="daserste.de"><title>Tagesschau</title></programme>
  <programme start="20240201090000 +0000" stop="20240201110000 +0000" channel="nhk.jp"><title>ニュース</title></programme>
  <programme start="not a date" stop="20240201110000 +0000" channel="other.xx"><title>Broken, but nobody's</title></programme>
  <programme start="20240201090000 +0000" stop="20240201110000 +0000" channel="skynews.uk"><title>Sky News Today</title></programme>
</tv>
)XML";

// Builds one entry by running a one-entry playlist through M3UPlaylistReader, so the tvg-id,
// tvg-name and title are parsed just as in a real playlist; values are wrapped in double quotes,
// so a test value must not contain one.
M3UEntry entry(std::string title, std::optional<std::string> tvgId = std::nullopt,
               std::optional<std::string> tvgName = std::nullopt) {
  std::string line = "#EXTINF:-1";
  if (tvgId) line += " tvg-id=\"" + *tvgId + "\"";
  if (tvgName) line += " tvg-name=\"" + *tvgName + "\"";
  M3UPlaylistReader reader;
  // The address line completes the entry. Without it, finish() would count the entry as
  // unfinished, the result would hold no entries, and at(0) would throw.
  reader.write(line + "," + title + "\nhttp://s.example/x\n");
  reader.finish();
  return std::move(reader.takeResult().entries.at(0));
}

// Feeds the guide in pieces of `piece` bytes, with 0 meaning all at once. For example, a 20-byte
// guide with piece 7 goes in as 7, 7 and 6 bytes, since substr clamps the last piece.
M3UGuideData readGuide(const std::string& bytes, std::shared_ptr<const M3UGuideMatcher> matcher, std::size_t piece,
                       std::shared_ptr<IPTVGuideChannelSet> wanted = nullptr) {
  M3UGuideReader reader(std::move(matcher), std::move(wanted));
  if (piece == 0) piece = bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.write(std::string_view(bytes).substr(at, piece));
  reader.finish();
  return reader.takeResult();
}

// Halfway through bbc1.uk's 09:00–10:00 Breakfast, so that channel has a now (Breakfast) and a
// next (News); every other matched channel runs 09:00–11:00, so it has a now.
const Date at = dateWithTimeIntervalSince1970(1706778000 + 1800);  // 2024-02-01T09:30:00Z

TEST(M3UGuideTest, EntriesMatchByTvgIdThenTvgNameThenCleanName) {
  struct Case {
    const char* name;
    M3UEntry entry;
    std::optional<std::string> channel;
    M3UGuideMatchKind by;
  };
  std::vector<Case> cases;
  cases.push_back({"tvg-id", entry("Whatever", "bbc1.uk"), "bbc1.uk", M3UGuideMatchKind::tvgId});
  cases.push_back({"tvg-id in another case", entry("Whatever", "BBC1.UK"), "bbc1.uk", M3UGuideMatchKind::tvgId});
  // skynews.uk has no channel element. Its programme is kept only because the lower-case tvg-id is
  // in ids() before the stream starts, and it matches in any case.
  cases.push_back({"tvg-id of a channel without a channel element", entry("X", "SkyNews.uk"), "skynews.uk",
                   M3UGuideMatchKind::tvgId});
  cases.push_back({"tvg-id first, whatever the tvg-name says", entry("Das Erste", "bbc1.uk", "Das Erste HD"), "bbc1.uk",
                   M3UGuideMatchKind::tvgId});
  cases.push_back({"an unknown tvg-id falls through to tvg-name", entry("Y", "gone.id", "BBC One"), "bbc1.uk",
                   M3UGuideMatchKind::tvgName});
  cases.push_back({"tvg-name against a display name, ignoring case", entry("Y", std::nullopt, "das erste hd"), "daserste.de",
                   M3UGuideMatchKind::tvgName});
  cases.push_back({"tvg-name that is an id", entry("Y", std::nullopt, "nhk.jp"), "nhk.jp", M3UGuideMatchKind::tvgName});
  cases.push_back({"tvg-name before the clean name", entry("ARD", std::nullopt, "BBC One"), "bbc1.uk",
                   M3UGuideMatchKind::tvgName});
  cases.push_back({"clean name against a display name", entry("DE: ARD FHD"), "daserste.de", M3UGuideMatchKind::cleanName});
  cases.push_back({"clean name against a cleaned display name", entry("Das Erste"), "daserste.de", M3UGuideMatchKind::cleanName});
  cases.push_back({"clean name, non-Latin", entry("JP: NHK総合 (Backup)"), "nhk.jp", M3UGuideMatchKind::cleanName});
  // `by` is never checked when `channel` is empty.
  cases.push_back({"nothing matches", entry("Unknown Channel", "unknown.id", "Unknown"), std::nullopt, M3UGuideMatchKind::tvgId});

  std::vector<M3UEntry> all;
  for (const auto& c : cases) all.push_back(c.entry);
  // One matcher holds every case's keys, so the guide keeps bbc1.uk, daserste.de, nhk.jp and
  // skynews.uk and drops other.xx along with its unparsable start.
  auto matcher = std::make_shared<M3UGuideMatcher>(all);
  // Whole, in 7-byte pieces, and byte by byte: the result must not depend on where the stream is
  // cut, including cuts inside tags and inside the multi-byte UTF-8 of the NHK display name.
  for (std::size_t piece : {std::size_t{0}, std::size_t{7}, std::size_t{1}}) {
    for (bool gzip : {false, true}) {
      SCOPED_TRACE("piece " + std::to_string(piece) + (gzip ? " gzip" : ""));
      std::vector<M3UGuideData> data;
      // The same guide gzipped must read the same, because the reader picks plain or gzip by its
      // magic bytes.
      data.push_back(readGuide(gzip ? testing_support::gzipped(guideXML) : guideXML, matcher, piece));
      M3UGuide guide(std::move(data));
      for (const auto& c : cases) {
        auto m = guide.match(c.entry);
        if (!c.channel) {
          EXPECT_FALSE(m) << c.name;
          continue;
        }
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->channel, *c.channel) << c.name;
        EXPECT_EQ(m->by, c.by) << c.name;
        auto answer = guide.nowAndNext(c.entry, at);
        // Matching alone is not enough: the matched channel's programmes must also have survived
        // the streaming filter.
        EXPECT_TRUE(answer.now) << c.name << ": the matched channel's programmes were kept";
      }
      // The broken programme belongs to no entry's channel: skipped, not a failed guide.
      EXPECT_EQ(guide.programmeCount(), 5u);
    }
  }
}

TEST(M3UGuideTest, TvgShiftMovesTheGuideTimes) {
  auto shifted = entry("BBC One", "bbc1.uk");
  // A one-hour shift moves every guide time an hour later for this entry only; the guide itself is
  // unchanged.
  shifted.tvgShift = 1;
  auto plain = entry("BBC One", "bbc1.uk");
  // The matcher is built from `plain` alone, but `shifted` has the same tvg-id, so both match
  // bbc1.uk.
  auto matcher = std::make_shared<M3UGuideMatcher>(std::vector<M3UEntry>{plain});
  std::vector<M3UGuideData> data;
  data.push_back(readGuide(guideXML, matcher, 0));
  M3UGuide guide(std::move(data));

  auto unshifted = guide.nowAndNext(plain, at);
  ASSERT_TRUE(unshifted.now && unshifted.next);
  EXPECT_EQ(unshifted.now->title, "Breakfast");
  EXPECT_EQ(unshifted.next->title, "News");

  // An hour later by the entry's clock: at 10:30 the shifted guide still shows Breakfast, 10:00-11:00.
  auto answer = guide.nowAndNext(shifted, at + std::chrono::hours(1));
  ASSERT_TRUE(answer.now);
  EXPECT_EQ(answer.now->title, "Breakfast");
  // 09:00Z plus the one-hour shift: 1706778000 + 3600.
  EXPECT_EQ(timeIntervalSince1970(answer.now->startDate), 1706781600);  // 10:00Z
  EXPECT_EQ(timeIntervalSince1970(answer.now->stopDate), 1706785200);
  ASSERT_TRUE(answer.next);
  // News, 10:00Z in the guide, starts at 11:00Z once shifted, right where the shifted Breakfast
  // stops.
  EXPECT_EQ(timeIntervalSince1970(answer.next->startDate), 1706785200);

  shifted.tvgShift = 1.5;
  // With a 1.5-hour shift, Breakfast runs 10:30–12:00 shifted (09:00–10:30 becomes 10:30–12:00 for
  // the first slot's start), so at 09:30 no programme has started yet.
  EXPECT_FALSE(guide.nowAndNext(shifted, at).now) << "08:00 in the guide's time: nothing on yet";
}

TEST(M3UGuideTest, AChannelNamedByOneGuideIsKeptFromTheGuidesReadAfterIt) {
  const std::string names = R"(<tv><channel id="x.de"><display-name>Channel X</display-name></channel></tv>)";
  const std::string programmes =
      R"(<tv><programme start="20240201090000 +0000" stop="20240201100000 +0000" channel="x.de"><title>T</title></programme></tv>)";
  auto e = entry("Channel X HD");
  auto matcher = std::make_shared<M3UGuideMatcher>(std::vector<M3UEntry>{e});

  // One set shared by both reads lets the first guide's channel element mark x.de as wanted for
  // the second read.
  auto wanted = std::make_shared<IPTVGuideChannelSet>();
  std::vector<M3UGuideData> shared;
  // This guide has only the channel element; its display name matches the entry through the clean
  // form of its title, since the entry has no tvg-id.
  shared.push_back(readGuide(names, matcher, 7, wanted));
  // This guide has only programmes. x.de is not in ids() because the entry has no tvg-id or
  // tvg-name, so the programme survives only through `wanted`.
  shared.push_back(readGuide(programmes, matcher, 7, wanted));
  M3UGuide guide(std::move(shared));
  EXPECT_EQ(guide.programmeCount(), 1u);
  ASSERT_TRUE(guide.nowAndNext(e, at).now);

  std::vector<M3UGuideData> separate;
  // Without a shared set, each read starts from ids() alone, so the second guide's programme is
  // dropped.
  separate.push_back(readGuide(names, matcher, 7));
  separate.push_back(readGuide(programmes, matcher, 7));
  EXPECT_EQ(M3UGuide(std::move(separate)).programmeCount(), 0u);
}

TEST(M3UGuideTest, AGuideThatFailsIsTheGuideReadersError) {
  auto matcher = std::make_shared<M3UGuideMatcher>(std::vector<M3UEntry>{entry("BBC One", "bbc1.uk")});
  const std::string badDate =
      R"(<tv><programme start="2024-02-01 09:00" stop="20240201100000 +0000" channel="bbc1.uk"><title>T</title></programme></tv>)";
  // Unlike other.xx, bbc1.uk is wanted, so its bad start date is read and fails the whole guide.
  EXPECT_THROW(readGuide(badDate, matcher, 7), EPGDecodingError);
  EXPECT_THROW(readGuide("<tv><programme", matcher, 0), netlace::ResponseDecodingError);
  const std::string gz = testing_support::gzipped(guideXML);
  // Gzip data cut in half surfaces as EPGDecodingError, not as a gzip-specific error.
  EXPECT_THROW(readGuide(gz.substr(0, gz.size() / 2), matcher, 0), EPGDecodingError);
}

}  // namespace
}  // namespace vantry
