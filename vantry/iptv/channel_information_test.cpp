/*
 * These tests check the channel-name parse against a table of names with their expected quality,
 * tokens and clean name. They also confirm that the original name is trimmed and alone decides
 * equality and hashing. Further tests pin the case-sensitive raw values and their JSON form, and
 * check that the alias map holds every alias once. One test checks blank collapsing against the
 * regex engine's `\s`, code point by code point. A last test has many threads read one object at
 * once and expects them all to see the same stored parse.
 */
#include "vantry/iptv/channel_information.hpp"

#include "baseworks/regex.hpp"

#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace vantry {
namespace {

// One row of the table: a raw name and the parts its parse must produce.
struct Expected {
  std::string input;
  std::optional<Quality> quality;
  std::vector<std::string> tokens;
  std::string cleanName;
};

// Each row is parsed through a fresh object, so every row exercises the lazy first read.
TEST(ChannelInformationTest, SplitsNamesIntoQualityTokensAndCleanName) {
  const Expected cases[] = {
      // the worked examples
      {"UK: (Backup) BBC One HD", Quality::hd, {"Backup"}, "BBC One"},
      {"DE: Sky Sport 1 HEVC 5.1", std::nullopt, {"HEVC", "5.1"}, "Sky Sport 1"},
      {"4K Nature", Quality::_4k, {}, "Nature"},
      {"Movies hd", std::nullopt, {}, "Movies"},
      // the quality text goes only where it stands as a word of its own, ignoring case
      {"Wednesday Movies SD", Quality::sd, {}, "Wednesday Movies"},
      {"Tuesday Thursday sd", std::nullopt, {}, "Tuesday Thursday"},
      {"SD Thursday Films sd", Quality::sd, {}, "Thursday Films"},
      {"Yellowstone Low", Quality::low, {}, "Yellowstone"},
      {"Hdtv Shop HD", Quality::hd, {}, "Hdtv Shop"},
      // edge cases
      {"FHD", Quality::fhd, {}, ""},
      {"XHEVCX News", std::nullopt, {"HEVC"}, "XX News"},
      {"HD 1080p", Quality::hd, {}, "1080p"},
      {"Sport (1080p)", Quality::_1080p, {}, "Sport"},
      {"BBC HD (1080p)", Quality::hd, {"1080p"}, "BBC"},
      {"Film [A] Box", std::nullopt, {}, "Film Box"},
      {"Kids (--)", std::nullopt, {""}, "Kids"},
      {"Sky_Cinema__Action_H265", std::nullopt, {"H265"}, "Sky Cinema Action"},
      {"FR| TF1 FHD4K", Quality::_4k, {}, "TF1"},
      {"|EN| CNN [UK] [uk] {UK}", std::nullopt, {"UK", "uk"}, "CNN"},  // the first "|" goes with the sides
      {"US - ESPN 720p", Quality::_720p, {}, "US"},
      {"🇬🇧 UK: Sky News ⚽ (Live) 🇬🇧", std::nullopt, {"Live"}, "Sky News"},
      {"⚽ UK: Sky ⚽ News (Live)", std::nullopt, {"Live"}, "Sky ⚽ News"},
      {"🎬 Cinéma Été FHD", Quality::fhd, {}, "Cinéma Été"},
      {"Sport [🇬🇧] HEVC", std::nullopt, {"HEVC"}, "Sport"},
      {"Ｎews  \t Channel\u00a0HD", Quality::hd, {}, "Ｎews Channel"},
  };
  for (const auto& c : cases) {
    ChannelInformation info(c.input);
    EXPECT_EQ(info.quality(), c.quality) << c.input;
    EXPECT_EQ(info.tokens(), c.tokens) << c.input;
    EXPECT_EQ(info.name(), c.cleanName) << c.input;
  }
}

// The leading blanks and the trailing newline are trimmed before storing, so `a` and `b` compare
// equal and hash alike.
TEST(ChannelInformationTest, OriginalNameIsTrimmedAndDecidesEquality) {
  ChannelInformation a("  BBC One HD \n");
  ChannelInformation b("BBC One HD");
  ChannelInformation c("BBC Two HD");
  EXPECT_EQ(a.originalName(), "BBC One HD");
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<ChannelInformation>{}(a), std::hash<ChannelInformation>{}(b));
  EXPECT_FALSE(a == c);
}

// Raw values are case-sensitive: "4K" parses but "4k" does not. Decoding an unknown raw value from
// JSON throws `std::invalid_argument`.
TEST(ChannelInformationTest, QualityAndTokenRawValues) {
  EXPECT_EQ(enumFromRawValue("4K", std::type_identity<Quality>{}), Quality::_4k);
  EXPECT_EQ(enumFromRawValue("4k", std::type_identity<Quality>{}), std::nullopt);
  EXPECT_EQ(enumFromRawValue("5.1", std::type_identity<Token>{}), Token::Dolby51);
  EXPECT_EQ(boost::json::value_from(Quality::_1080p), "1080p");
  EXPECT_EQ(boost::json::value_to<Token>(boost::json::value("5.1")), Token::Dolby51);
  EXPECT_THROW(boost::json::value_to<Quality>(boost::json::value("4k")), std::invalid_argument);
  const auto& map = qualityLowerCasedMap();
  EXPECT_EQ(map.at("HD4k"), Quality::_4k);
  EXPECT_EQ(map.at("HQ"), Quality::hd);
  // The map keys keep their case, so lowercase "hd" is absent even though "HD" is an alias.
  EXPECT_FALSE(map.contains("hd"));
  std::size_t count = 0;
  for (Quality q : allQualities()) count += aliases(q).size();
  // An unordered_map would fold a duplicated alias into one key, so equal sizes show that no alias
  // repeats across or within qualities.
  EXPECT_EQ(map.size(), count);  // no alias is listed twice
}

// The hand-written blank collapsing must agree with what "\s+" means to PCRE2 with Unicode on.
TEST(ChannelInformationTest, BlankCollapsingAgreesWithThePatternEngine) {
  baseworks::Regex space(R"(\s)");
  // Tries every code point from 1 below 0x3100, skipping the surrogate range because those values
  // have no UTF-8 encoding.
  for (uint32_t cp = 1; cp < 0x3100; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string ch;
    // The character is encoded in UTF-8 by hand as one, two or three bytes, according to its size.
    if (cp < 0x80) {
      ch = static_cast<char>(cp);
    } else if (cp < 0x800) {
      ch = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      ch = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
    }
    bool isSpace = space.matches(ch);
    // The character is doubled so that a run of blanks must collapse to exactly one space.
    auto parsed = ChannelInformation::parseName("ab" + ch + ch + "cd");
    if (isSpace) {
      EXPECT_EQ(parsed.cleanName, "ab cd") << "U+" << std::hex << cp;
    } else if (cp != '_' && cp != '|') {
      EXPECT_NE(parsed.cleanName, "ab cd") << "U+" << std::hex << cp;
    }
  }
}

// The latch releases all 16 threads together so their first reads overlap.
TEST(ChannelInformationTest, ParsesOnceWhenReadFromManyThreads) {
  ChannelInformation info("NL: RTL 4 FHD (Backup) HEVC");
  constexpr int threads = 16;
  std::latch start(threads);
  std::vector<const ChannelParsedInfo*> seen(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &info.parsedInfo();
    });
  for (auto& w : workers) w.join();
  // Every thread got the same address, so a single stored result served them all.
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0]->cleanName, "RTL 4");
  EXPECT_EQ(seen[0]->quality, Quality::fhd);
  EXPECT_EQ(seen[0]->tokens, (std::vector<std::string>{"HEVC", "Backup"}));
}

}  // namespace
}  // namespace vantry
