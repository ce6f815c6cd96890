/*
 * Runs each input of one table through the checker and the two repair calls. It also checks on
 * random texts that streamed repair, in pieces of several sizes, gives the same bytes as repairing
 * the whole text.
 */
#include "baseworks/utf8.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using baseworks::repairedUTF8;

TEST(UTF8Test, ReplacesEachMaximalSubpart) {
  const std::string r(baseworks::replacementCharacter);
  // One U+FFFD per maximal subpart: 0xC0 can start no sequence, so 0xC0 0xAF gives two. A good
  // lead with a good second byte cut by the end (0xE2 0x82, 0xF0 0x9F 0x8C) gives one.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"Caf\xC3\xA9 \xF0\x9F\x8C\x8D", "Caf\xC3\xA9 \xF0\x9F\x8C\x8D"},     // two- and four-byte sequences
      {"Caf\xE9", "Caf" + r},                                              // Latin-1 e-acute
      {"Caf\xE9 Cr\xE8me", "Caf" + r + " Cr" + r + "me"},
      {"\xC0\xAF", r + r},                                                 // overlong '/'
      {"\xED\xA0\x80", r + r + r},                                         // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                                 // above U+10FFFF
      {"\xE2\x82", r},                                                     // cut at the end
      {"\xE2\x82x", r + "x"},                                              // cut before ASCII
      {"\xF0\x9F\x8C", r},
      {"\xFF\xFE", r + r},
      {"\x80 lone continuation", r + " lone continuation"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repairedUTF8(c.in), c.out) << c.in;
    // A case is valid exactly when its repair leaves it unchanged, so in == out doubles as the
    // expected answer of the checker and of repairUTF8.
    EXPECT_EQ(baseworks::isValidUTF8(c.in), c.in == c.out) << c.in;
    std::string inPlace = c.in;
    EXPECT_EQ(baseworks::repairUTF8(inPlace), c.in != c.out);
    EXPECT_EQ(inPlace, c.out);
    EXPECT_TRUE(baseworks::isValidUTF8(c.out));
  }
}

// Pieces of any size give what the whole text gives, wherever a sequence is cut.
TEST(UTF8Test, RefusesOverlongSurrogateAndOutOfRangeForms) {
  EXPECT_TRUE(baseworks::isValidUTF8("Grüße 🎬"));
  for (std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"})
    EXPECT_FALSE(baseworks::isValidUTF8(bad)) << bad;
}

TEST(UTF8Test, StreamedRepairMatchesWholeRepair) {
  std::mt19937 random(7);
  // The alphabet mixes whole sequences with lone leads, stray continuations and cut prefixes, so
  // pieces often end inside a sequence and ill-formed bytes meet the piece joins.
  const std::string alphabet[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8C\x8D", "\xE9", "\x80", "\xED\xA0", "\xF0\x9F", "\xFF"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += alphabet[random() % std::size(alphabet)];
    const std::string expected = repairedUTF8(text);
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, text.size()}) {
      baseworks::UTF8Repairer repairer;
      std::string out;
      for (std::size_t at = 0; at < text.size(); at += piece) repairer.feed(std::string_view(text).substr(at, piece), out);
      repairer.finish(out);
      ASSERT_EQ(out, expected) << "piece " << piece << " round " << round;
      EXPECT_EQ(repairer.repaired(), expected != text);
    }
  }
}

}  // namespace
