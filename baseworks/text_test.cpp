#include "baseworks/regex.hpp"
#include "baseworks/text.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace baseworks;

TEST(TextTest, TrimsNonAlphanumericSidesOnUnicode) {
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
  EXPECT_EQ(localized("swap"), "swapped");
  EXPECT_EQ(localized("after"), "new:after");
  setLocalizationFunction({});
}

TEST(RegexTest, PerlSyntaxOnUTF8) {
  Regex quality(R"((?i)\b(FHD|HD|4K)\b)");
  auto m = quality.firstMatch("Canal+ hd ");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m->groups[1], "hd");
  EXPECT_FALSE(quality.matches("SHDX"));
  EXPECT_EQ(Regex(R"(\(.*?\))").replacingMatches("a (b) c (d)", ""), "a  c ");
  EXPECT_TRUE(Regex(R"(^\p{L}+$)").matches("Ünïcödé"));
  EXPECT_EQ(Regex(R"(\s+)").replacingMatches("a \t b\u00a0 c", " "), "a b c");
  EXPECT_EQ(Regex("(a)(b)?").replacingMatches("ac", "[$1$2]"), "[a]c");
  auto rows = matchingStrings("S01E02 s3e4", R"((?i)s(\d+)e(\d+))");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"s3e4", "3", "4"}));
  EXPECT_THROW(Regex("(unclosed"), RegexError);
  // Empty matches advance by whole characters.
  EXPECT_EQ(Regex("x*").allMatches("éé").size(), 3u);
  EXPECT_FALSE(Regex("abc").matches("\xff\xfe"));
}

TEST(RegexTest, OneCompiledPatternServesManyThreads) {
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
  const std::string hostile = std::string(40, 'a') + "!";
  EXPECT_THROW(catastrophic.matches(hostile), RegexError);
  EXPECT_TRUE(catastrophic.matches(std::string(40, 'a')));
}
