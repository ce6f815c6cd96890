// The optimised parser against a plain, step-by-step transcription of the algorithm built only on
// the utilities' general regular expressions and text helpers, over many generated names.
#include "vantry/iptv/channel_information.hpp"

#include "baseworks/collections.hpp"
#include "baseworks/regex.hpp"
#include "baseworks/text.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vantry {
namespace {

// Replaces each run of whitespace, as the regex engine's `\s` defines it, with a single space. For
// example, "BBC \t  One" becomes "BBC One".
std::string collapse(std::string_view s) { return baseworks::Regex(R"(\s+)").replacingMatches(s, " "); }
// Collapses blanks first and then trims non-alphanumeric characters from both ends, passing
// `brackets` through unchanged. The algorithm applies this after every removal.
std::string sides(std::string_view s, bool brackets) {
  return baseworks::trimmingNonAlphanumericSides(collapse(s), brackets);
}
// Escapes every non-alphanumeric character so that raw text like "5.1" matches literally rather
// than as a pattern. It removes every occurrence in any case and anywhere, including inside words.
std::string removeCaseless(std::string_view s, std::string_view what) {
  std::string pattern;
  for (char c : what) {
    if (!std::isalnum(static_cast<unsigned char>(c))) pattern += '\\';
    pattern += c;
  }
  return baseworks::Regex(pattern, baseworks::Regex::caseInsensitive).replacingMatches(s, "");
}

// Works like removeCaseless but wraps the pattern in `\b`, so only whole words go. "SD Thursday
// Films sd" loses both "SD" and "sd" but keeps the "sd" inside "Thursday".
std::string removeCaselessWord(std::string_view s, std::string_view word) {
  std::string pattern;
  for (char c : word) {
    if (!std::isalnum(static_cast<unsigned char>(c))) pattern += '\\';
    pattern += c;
  }
  return baseworks::Regex("\\b" + pattern + "\\b", baseworks::Regex::caseInsensitive).replacingMatches(s, "");
}

// Mirrors the parse one step at a time: fixed tokens, then quality, then bracketed tokens, then
// bracket removal, trimming, de-duplication and the cleaner patterns.
ChannelParsedInfo referenceParse(std::string_view name) {
  // Underscores become spaces before anything else. "Sky_Cinema__Action_H265" collapses to "Sky
  // Cinema Action H265".
  std::string s(name);
  for (auto& c : s)
    if (c == '_') c = ' ';
  s = sides(s, false);
  ChannelParsedInfo out;
  // Tokens are tried in allTokens order and each is recorded in its raw spelling. A name holding
  // "hevc" therefore yields the token "HEVC". These tokens come before any bracketed ones.
  for (Token t : allTokens()) {
    std::string raw(rawValue(t));
    if (baseworks::lowercased(s).find(baseworks::lowercased(raw)) == std::string::npos) continue;
    out.tokens.push_back(raw);
    s = sides(removeCaseless(s, raw), false);
  }
  std::string alternatives;
  for (Quality q : allQualities())
    for (const auto& a : aliases(q)) alternatives += (alternatives.empty() ? "" : "|") + a;
  // All aliases of all qualities are joined into one caseless whole-word alternation. The leftmost
  // match wins, so "HD 1080p" picks "HD".
  auto matches = baseworks::matchingStrings(s, "(?i)\\b(?:" + alternatives + ")\\b");
  if (!matches.empty()) {
    std::string m = matches.front().front();
    // The map keeps aliases as written, so a match in another case ("hd" in "Movies hd") finds
    // nothing and leaves the quality empty. The word is still removed on the next line.
    if (auto it = qualityLowerCasedMap().find(m); it != qualityLowerCasedMap().end()) out.quality = it->second;
    s = sides(removeCaselessWord(s, m), false);
  }
  // Captures the contents of (), [], {} or ||, stopping at the first closing mark.
  baseworks::Regex tokenRegex(R"(\(([^)]*?)\)|\[([^\]]*?)\]|\{([^}]*?)\}|\|([^|]*?)\|)");
  for (const auto& m : tokenRegex.allMatches(s)) {
    // Only the alternative that matched has a group set, so the others are skipped.
    for (std::size_t g = 1; g < m.groups.size(); ++g) {
      if (!m.groups[g]) continue;
      std::size_t characters = 0;  // the generated names hold no combining sequences or flags
      // Counts UTF-8 lead bytes, that is bytes that are not 10xxxxxx continuation bytes, to get
      // characters. A content of one character, such as "[A]", is dropped. "(--)" has two
      // characters, so it is kept and trims to an empty token.
      for (unsigned char c : *m.groups[g]) characters += (c & 0xC0) != 0x80;
      if (characters >= 2) out.tokens.push_back(sides(*m.groups[g], true));
    }
  }
  s = tokenRegex.replacingMatches(s, "");
  // A second removal pass with the generic bracket patterns runs over whatever the first pass
  // left.
  s = baseworks::Regex(R"(\(.*?\)|\[.*?\]|\{.*?\}|\|.*?\|)").replacingMatches(s, "");
  s = baseworks::Regex(R"(^[\t\p{Zs}]+|[\t\p{Zs}]+$)").replacingMatches(s, "");
  s = sides(s, true);
  // De-duplicates case-sensitively, so "[UK] [uk] {UK}" gives the tokens "UK" and "uk".
  out.tokens = baseworks::uniques(out.tokens);
  for (const auto& p : MediaNameCleaner::regexPatterns())
    s = baseworks::Regex(p, baseworks::Regex::caseInsensitive).replacingMatches(s, "");
  out.cleanName = baseworks::trimmingWhitespace(s);
  return out;
}

// A fixed seed makes every run draw the same 3000 names. Each name has one to seven parts, and
// each part is followed by a space two times in three.
TEST(ChannelInformationReferenceTest, AgreesWithTheStepByStepAlgorithm) {
  const std::vector<std::string> parts = {
      "UK:", "DE |", "|FR|", "US -", "[EN]", "(Backup)", "{VIP}", "(S)", "[A]", "(--)", "||", "HD", "hd", "FHD",
      "fhd4k", "4K", "HD4k", "720p", "1080", "480FHD", "SD", "Low", "HQ", "HEVC", "hevc", "H265", "5.1", "x5.1y",
      "BBC", "One", "Sky_Sport", "News", "Wednesday", "Télé", "Ελληνική", "NHK総合", "⭐", "🎬", "⚽", "-", ":",
      "#####", "24/7", "(", ")", "[", "]", "{", "}", "|", "  ", "\t", "\u00a0", "\u3000", "\n", "_", "- VIP"};
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    int count = 1 + static_cast<int>(random() % 7);
    for (int k = 0; k < count; ++k) name += parts[random() % parts.size()] + (random() % 3 ? " " : "");
    ChannelInformation info(name);
    // The reference parses the stored, trimmed original name rather than the raw generated text,
    // because that text is what the object itself parses.
    auto expected = referenceParse(info.originalName());
    ASSERT_EQ(info.parsedInfo(), expected) << "name: \"" << name << "\" expected clean \"" << expected.cleanName
                                           << "\" got \"" << info.name() << "\"";
  }
}

}  // namespace
}  // namespace vantry
