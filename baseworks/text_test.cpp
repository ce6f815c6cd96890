/*
 * Exercises the text helpers and the regex wrapper under gtest: trimming and lower-casing on
 * non-ASCII input, the localisation function re-entered from its own body and swapped by a
 * concurrent writer, and regex matching, offsets, nested scanners, sharing across threads and the
 * match limits.
 */
#include "baseworks/regex.hpp"
#include "baseworks/text.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace baseworks;

TEST(TextTest, TrimsNonAlphanumericSidesOnUnicode) {
  // Each case is input, removingBrackets, expected; with brackets kept "[FR] TF1 (HD)" is
  // unchanged because its outer characters are brackets, while removing them trims just the outer
  // "[" and ")".
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"  --Canal+ HD--  ", false, "Canal+ HD"},
      {"|FR| TF1 ::", false, "FR| TF1"},
      {"[FR] TF1 (HD)", false, "[FR] TF1 (HD)"},
      {"[FR] TF1 (HD)", true, "FR] TF1 (HD"},
      {"★ Ünïcödé Канал 1 ★", false, "Ünïcödé Канал 1"},
      {"東京 ", false, "東京"},
      {"٣ ", false, "٣"},
      {"***", false, ""},
      {"", false, ""},
  };
  for (const auto& [input, brackets, expected] : cases)
    EXPECT_EQ(trimmingNonAlphanumericSides(input, brackets), expected) << input << " brackets=" << brackets;
  // Broken UTF-8 at the sides is trimmed, never crashes.
  EXPECT_EQ(trimmingNonAlphanumericSides("\xff\xfe" "abc" "\xc3"), "abc");
  EXPECT_EQ(lowercased("ÉCOLE Straße"), "école straße");
}

TEST(TextTest, LocalizedGoesThroughTheInstalledFunction) {
  EXPECT_EQ(localized("Hello"), "Hello");
  setLocalizationFunction([](std::string_view key) { return key == "Hello" ? std::string("Bonjour") : std::string(key); });
  EXPECT_EQ(localized("Hello"), "Bonjour");
  EXPECT_EQ(localized("Other"), "Other");
  EXPECT_EQ(userLocalizedDescription(TextError("Hello")), "Bonjour");
  setLocalizationFunction({});
  EXPECT_EQ(localized("Hello"), "Hello");
  EXPECT_EQ(processInfoValue("VANTRY_SURELY_UNSET_VARIABLE", "fallback"), "fallback");
}

// The app's function may install another one, or call localized() for a part of its text: neither
// may deadlock (the second would take the shared lock twice, which a waiting writer turns into a hang).
TEST(TextTest, LocalizationFunctionMayReenter) {
  setLocalizationFunction([](std::string_view key) -> std::string {
    if (key == "swap") {
      setLocalizationFunction([](std::string_view k) { return "new:" + std::string(k); });
      return "swapped";
    }
    if (key.rfind("wrap:", 0) == 0) return "[" + localized(key.substr(5)) + "]";
    return std::string(key);
  });
  EXPECT_EQ(localized("wrap:inner"), "[inner]");
  // Each function the writer installs wraps like the first, so "[x]" holds whichever is current;
  // the nested localized() takes the shared lock afresh instead of inside a held one.
  std::thread writer([] {
    for (int i = 0; i < 200; ++i) setLocalizationFunction([](std::string_view k) {
        return k.rfind("wrap:", 0) == 0 ? "[" + localized(k.substr(5)) + "]" : std::string(k);
      });
  });
  for (int i = 0; i < 200; ++i) EXPECT_EQ(localized("wrap:x"), "[x]");
  writer.join();
  setLocalizationFunction([](std::string_view key) -> std::string {
    if (key == "swap") {
      setLocalizationFunction([](std::string_view k) { return "new:" + std::string(k); });
      return "swapped";
    }
    return std::string(key);
  });
  // The running copy survives its own replacement, so this call returns "swapped" and the next
  // goes through the new function.
  EXPECT_EQ(localized("swap"), "swapped");
  EXPECT_EQ(localized("after"), "new:after");
  setLocalizationFunction({});
}

// x* on the four bytes of "éé" matches empty at 0, 2 and 4: each empty match steps past the
// continuation byte, and a start beyond 4 ends the scan.
TEST(RegexTest, PerlSyntaxOnUTF8) {
  Regex quality(R"((?i)\b(FHD|HD|4K)\b)");
  auto m = quality.firstMatch("Canal+ hd ");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m->groups[1], "hd");
  EXPECT_FALSE(quality.matches("SHDX"));
  // The lazy .*? stops at the first ")", so each bracketed part is removed separately.
  EXPECT_EQ(Regex(R"(\(.*?\))").replacingMatches("a (b) c (d)", ""), "a  c ");
  EXPECT_TRUE(Regex(R"(^\p{L}+$)").matches("Ünïcödé"));
  // With Unicode properties on, \s also takes the tab and the no-break space, so each run becomes
  // one space.
  EXPECT_EQ(Regex(R"(\s+)").replacingMatches("a \t b\u00a0 c", " "), "a b c");
  EXPECT_EQ(Regex("(a)(b)?").replacingMatches("ac", "[$1$2]"), "[a]c");
  auto rows = matchingStrings("S01E02 s3e4", R"((?i)s(\d+)e(\d+))");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"s3e4", "3", "4"}));
  EXPECT_THROW(Regex("(unclosed"), RegexError);
  // Empty matches advance by whole characters.
  EXPECT_EQ(Regex("x*").allMatches("éé").size(), 3u);
  // Ill-formed subject bytes give no match rather than an error, since patterns are compiled to
  // accept invalid UTF-8.
  EXPECT_FALSE(Regex("abc").matches("\xff\xfe"));
}

TEST(RegexTest, OneCompiledPatternServesManyThreads) {
  // Eight threads times 2000 finds gives 16000; the one Regex is shared while each thread draws
  // blocks from its own pool.
  static const Regex pattern(R"((?i)\b(\d{3,4})p\b)");
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i)
        if (pattern.firstMatch("Film 1080p x264")) ++found;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 16000);
}

TEST(RegexTest, HostileInputHitsTheMatchLimitInsteadOfRunningAway) {
  // Nested quantifiers backtrack exponentially on a near miss.
  Regex catastrophic("^(a+)+$");
  // The trailing "!" forces a failing search through every way of grouping the run, which the test
  // expects to reach the limits.
  const std::string hostile = std::string(40, 'a') + "!";
  EXPECT_THROW(catastrophic.matches(hostile), RegexError);
  EXPECT_TRUE(catastrophic.matches(std::string(40, 'a')));
}

TEST(RegexTest, ScannerGivesOffsetsAndUnsetGroups) {
  Regex pair(R"((\d+)x(\d+)?)");
  const std::string text = "1x2 é 30x";
  RegexScanner scan(pair, text);
  const RegexSpans* m = scan.next();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->groupCount(), 3u);
  EXPECT_EQ(m->begin(0), 0u);
  EXPECT_EQ(m->end(0), 3u);
  EXPECT_EQ(m->text(2), "2");
  m = scan.next();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->begin(0), 7u);  // after the two-byte "é"
  EXPECT_EQ(m->text(0), "30x");
  EXPECT_TRUE(m->isSet(1));
  EXPECT_FALSE(m->isSet(2));
  EXPECT_EQ(m->text(2), "");
  // Here set_ is 2, the highest set group plus one, so groups 2 and 7 both read as unset and
  // text(2) is empty.
  EXPECT_FALSE(m->isSet(7));
  EXPECT_EQ(scan.next(), nullptr);
  EXPECT_EQ(scan.next(), nullptr);

  // From an offset, and caseless on non-ASCII letters.
  Regex caseless("école", Regex::caseInsensitive);
  // Start 2 skips the two-byte "É", so the caseless scan first matches the lower-case word at byte
  // 7, after the six bytes of "ÉCOLE" and a space.
  RegexScanner later(caseless, "ÉCOLE école", 2);
  m = later.next();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->begin(0), 7u);
}

// Blocks come from a per-thread pool: a scan inside another one, on the same pattern or on one with
// more groups than a block holds by default, must neither disturb the outer offsets nor lose groups.
TEST(RegexTest, NestedScansKeepTheirOwnMatches) {
  Regex word(R"(\w+)");
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "(.)";
  Regex twenty(wide);
  const std::string text = "ab cd ef";
  RegexScanner outer(word, text);
  std::vector<std::string> seen;
  while (const RegexSpans* m = outer.next()) {
    RegexScanner inner(word, "zzzz yyyy");
    ASSERT_NE(inner.next(), nullptr);
    // Twenty groups need 21 offset pairs, more than the 16 a new block gets by default, so the
    // pool makes a larger one; group 20 is the twentieth letter, "t".
    RegexScanner deep(twenty, "abcdefghijklmnopqrstuvwxyz");
    const RegexSpans* d = deep.next();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->groupCount(), 21u);
    EXPECT_EQ(d->text(20), "t");
    seen.emplace_back(m->text(0));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ab", "cd", "ef"}));
  EXPECT_EQ(matchingStrings("abcdefghijklmnopqrstuvwxyz", twenty).at(0).at(20), "t");
}

TEST(RegexTest, ScannerStopsAtTheMatchLimitAndBadPatternsAreNamed) {
  Regex catastrophic("^(a+)+$");
  const std::string hostile = std::string(40, 'a') + "!";
  RegexScanner scan(catastrophic, hostile);
  EXPECT_THROW(scan.next(), RegexError);
  try {
    Regex broken("ab(c");
    ADD_FAILURE() << "compiled a pattern with an unclosed group";
  } catch (const RegexError& e) {
    // The message names the quoted pattern and offset 4, the pattern's end, where the unclosed
    // group is found.
    EXPECT_NE(std::string(e.what()).find("\"ab(c\" at offset 4"), std::string::npos) << e.what();
  }
}
