#include "vantry/iptv/channel_information.hpp"

#include "baseworks/regex.hpp"
#include "baseworks/text.hpp"
#include "baseworks/unicode.hpp"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace vantry {

namespace {

// ---- patterns -------------------------------------------------------------------------------
// Channel lists run to tens of thousands of names, so the patterns are compiled once per process
// and walked with scanners, which reuse a per-thread match block instead of allocating per match.
// A pattern that gives up on a hostile name (the match limits) leaves the text of that step as it
// was, so the parse still never fails.

using baseworks::Regex;
using baseworks::RegexError;
using baseworks::RegexScanner;
using baseworks::RegexSpans;

std::string qualityPatternText() {
  std::string p = "(?i)\\b(?:";
  bool first = true;
  for (Quality q : allQualities()) {
    for (const auto& alias : aliases(q)) {
      if (!first) p += '|';
      p += alias;
      first = false;
    }
  }
  return p + ")\\b";
}

// How long the match of a clean-up pattern at the start of a text is, without the pattern (0: none),
// or nothing when the text needs the pattern to tell.
using DirectMatch = std::optional<std::size_t> (*)(std::string_view);

std::optional<std::size_t> leadingLabelLength(std::string_view s);

// The clean-up patterns, each with a text every one of its matches contains: a name without that
// text cannot match, so the pattern is not run on it (most names skip most of them). An anchored
// one may also have a direct reading for the usual names.
struct CleanupRule {
  const char* pattern;
  std::string_view needs;
  DirectMatch direct;
};
constexpr std::array<CleanupRule, 4> cleanupRules{{
    {R"(^(?:[^a-zA-Z]*|.{0,3}):\s*)", ":", &leadingLabelLength},
    {R"(\([A-Z]*?\))", "(", nullptr},
    {R"(- [A-Z]+)", "- ", nullptr},
    {R"(^\s*[A-Z]+\s*\|)", "|", nullptr},
}};

struct CleanupPattern {
  Regex regex;
  std::string_view needs;
  DirectMatch direct;
};

std::vector<CleanupPattern> compiledCleanupPatterns() {
  std::vector<CleanupPattern> out;
  for (const auto& rule : cleanupRules)
    out.push_back({Regex(rule.pattern, Regex::caseInsensitive), rule.needs, rule.direct});
  return out;
}

struct Patterns {
  Regex quality{qualityPatternText()};
  Regex token{R"(\(([^)]*?)\)|\[([^\]]*?)\]|\{([^}]*?)\}|\|([^|]*?)\|)"};
  Regex bracket{R"(\(.*?\)|\[.*?\]|\{.*?\}|\|.*?\|)"};
  std::vector<CleanupPattern> cleanup = compiledCleanupPatterns();
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// The first match, or nothing (also when the pattern gives up).
std::optional<std::string_view> firstMatch(const Regex& pattern, std::string_view text) {
  try {
    RegexScanner scan(pattern, text);
    if (const RegexSpans* m = scan.next()) return m->text(0);
  } catch (const RegexError&) {
  }
  return std::nullopt;
}

// Removes every match and tells whether there was one; no copy when nothing matches. The text is
// rebuilt in a per-thread buffer that takes the old text's place, so a removal allocates nothing
// once the buffer has grown to the names' length.
bool removeAll(const Regex& pattern, std::string& text) {
  thread_local std::string out;
  out.clear();
  std::size_t copied = 0;
  bool any = false;
  try {
    RegexScanner scan(pattern, text);
    while (const RegexSpans* m = scan.next()) {
      if (!any) out.reserve(text.size());
      any = true;
      out.append(text, copied, m->begin(0) - copied);
      copied = m->end(0);
    }
  } catch (const RegexError&) {
    return false;
  }
  if (!any) return false;
  out.append(text, copied);
  text.swap(out);
  return true;
}

// ---- text helpers ---------------------------------------------------------------------------

// What "\s" matches with Unicode properties on: Unicode white space, and the Mongolian vowel
// separator, which the pattern engine still counts as a space (Unicode no longer does).
bool isPatternSpace(char32_t cp) { return baseworks::isWhiteSpace(cp) || cp == 0x180E; }

// The length of the "\s" character at i, or 0 when there is none. Only the lead bytes C2, E1, E2
// and E3 start a non-ASCII space, so other bytes are decided without decoding.
inline std::size_t patternSpaceAt(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  if (b != 0xC2 && (b < 0xE1 || b > 0xE3)) return 0;
  const baseworks::CodePoint cp = baseworks::codePointAt(s, i);
  return isPatternSpace(cp.value) ? cp.length : 0;
}

// Whether eight bytes are printable ASCII with single spaces, none of them last (so what follows the
// chunk need not be looked at): nothing in them for the blank collapse to change.
bool isPlainChunk(const char* p) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t high = 0x8080808080808080;
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if ((x & high) != 0) return false;                       // non-ASCII
  if (((x - 0x20 * ones) & ~x & high) != 0) return false;  // a control character
  const std::uint64_t t = x ^ (0x20 * ones);               // spaces become zero bytes
  const std::uint64_t spaces = ~(((t & ~high) + ~high) | t) & high;
  if ((spaces & (spaces >> 8)) != 0) return false;  // two spaces in a row
  constexpr int lastByteHigh = std::endian::native == std::endian::little ? 63 : 7;
  return ((spaces >> lastByteHigh) & 1) == 0;
}

// Every run of "\s" becomes one blank, in place. Works on a raw pointer: writes through char would
// otherwise make the compiler reload the string's pointer and size at every step.
void collapseBlanks(std::string& text) {
  char* p = text.data();
  const std::size_t size = text.size();
  const std::string_view view(p, size);
  // Most names hold nothing to change: single ASCII blanks between words. Eight such bytes are
  // passed at a time; a chunk with anything else is looked at byte by byte.
  std::size_t read = 0;
  bool clean = true;
  while (read < size && clean) {
    if (read + 8 <= size && isPlainChunk(p + read)) {
      read += 8;
      continue;
    }
    for (const std::size_t stop = std::min(size, read + 8); read < stop; ++read) {
      auto b = static_cast<unsigned char>(p[read]);
      if (b > ' ' && b < 0xC2) continue;
      if (b == ' ' ? (read + 1 < size && patternSpaceAt(view, read + 1) != 0) : patternSpaceAt(view, read) != 0) {
        clean = false;
        break;
      }
    }
  }
  if (clean) return;
  std::size_t write = read;
  while (read < size) {
    const auto b = static_cast<unsigned char>(p[read]);
    if (b > ' ' && b < 0xC2) {
      p[write++] = p[read++];
      continue;
    }
    std::size_t n = patternSpaceAt(view, read);
    if (n == 0) {
      p[write++] = p[read++];
      continue;
    }
    read += n;
    while (read < size && (n = patternSpaceAt(view, read)) != 0) read += n;
    p[write++] = ' ';
  }
  text.resize(write);
}

// Spaces and tabs (not line breaks) off both ends.
std::string_view trimmingBlanks(std::string_view s) {
  while (!s.empty()) {
    const baseworks::CodePoint cp = baseworks::codePointAt(s, 0);
    if (!baseworks::isBlank(cp.value)) break;
    s.remove_prefix(cp.length);
  }
  while (!s.empty()) {
    const baseworks::CodePoint cp = baseworks::codePointBefore(s, s.size());
    if (!baseworks::isBlank(cp.value)) break;
    s.remove_suffix(cp.length);
  }
  return s;
}

char asciiLower(char c) {
  static constexpr auto table = [] {
    std::array<char, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<char>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
    return t;
  }();
  return table[static_cast<unsigned char>(c)];
}

// Case-insensitive search; the texts searched for here (codec marks, quality aliases) are ASCII.
std::size_t findIgnoringCase(std::string_view hay, std::string_view needle, std::size_t from) {
  if (needle.empty() || needle.size() > hay.size()) return std::string_view::npos;
  const char first = asciiLower(needle[0]);
  const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const std::size_t last = hay.size() - needle.size();
  for (std::size_t i = from; i <= last; ++i) {
    if (hay[i] != first && hay[i] != firstUpper) continue;
    std::size_t k = 1;
    while (k < needle.size() && asciiLower(hay[i + k]) == asciiLower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Removes the matches of `pattern` that equal `word` ignoring case, so a word is taken out only
// where it stands on its own (the pattern's word boundaries), never from inside a longer word.
std::string removingMatchesEqualTo(const Regex& pattern, std::string_view s, std::string_view word) {
  std::string out;
  std::size_t copied = 0;
  try {
    RegexScanner scan(pattern, s);
    while (const RegexSpans* m = scan.next()) {
      std::string_view found = m->text(0);
      if (found.size() != word.size() || findIgnoringCase(found, word, 0) != 0) continue;
      out.append(s.substr(copied, m->begin(0) - copied));
      copied = m->end(0);
    }
  } catch (const RegexError&) {
    return std::string(s);
  }
  out.append(s.substr(copied));
  return out;
}

bool isASCIIAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIVisible(char c) { return c > ' ' && c < 0x7F; }

bool isASCII(char c) { return static_cast<unsigned char>(c) < 0x80; }
bool isBracket(char c) { return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}'; }

// The side trimming of the utilities (letters, marks and numbers are kept, and brackets unless they
// go too), in place: ASCII is decided here, other characters by their Unicode category. An
// ill-formed sequence reads as U+FFFD, which is never kept, as the utilities never keep one.
void trimSides(std::string& s, bool removingBrackets) {
  if (s.empty() || (isASCIIAlphanumeric(s.front()) && isASCIIAlphanumeric(s.back()))) return;
  auto keeps = [removingBrackets](char32_t c) {
    if (c >= 0x80) return baseworks::isLetterMarkOrNumber(c);
    const auto ascii = static_cast<char>(c);
    return isASCIIAlphanumeric(ascii) || (!removingBrackets && isBracket(ascii));
  };
  const std::string_view view(s);
  std::size_t begin = 0;
  while (begin < view.size()) {
    const char c = view[begin];
    const baseworks::CodePoint cp = isASCII(c) ? baseworks::CodePoint{static_cast<char32_t>(c), 1}
                                               : baseworks::codePointAt(view, begin);
    if (keeps(cp.value)) break;
    begin += cp.length;
  }
  std::size_t end = view.size();
  while (end > begin) {
    const char c = view[end - 1];
    // Read back no further than `begin`, as the utilities do.
    const baseworks::CodePoint cp = isASCII(c) ? baseworks::CodePoint{static_cast<char32_t>(c), 1}
                                               : baseworks::codePointBefore(view.substr(begin), end - begin);
    if (keeps(cp.value)) break;
    end -= cp.length;
  }
  s.resize(end);
  if (begin != 0) s.erase(0, begin);
}

// The same for white space and line breaks; a name rarely has any at its ends.
std::string trimmedWhitespace(std::string_view s) {
  if (s.empty() || (isASCIIVisible(s.front()) && isASCIIVisible(s.back()))) return std::string(s);
  if (!baseworks::isWhiteSpace(baseworks::codePointAt(s, 0).value) &&
      !baseworks::isWhiteSpace(baseworks::codePointBefore(s, s.size()).value))
    return std::string(s);
  return baseworks::trimmingWhitespace(s);
}

void cleanSides(std::string& s, bool removingBrackets) {
  collapseBlanks(s);
  trimSides(s, removingBrackets);
}

std::string cleanedSides(std::string s, bool removingBrackets) {
  cleanSides(s, removingBrackets);
  return s;
}

// The bytes a text holds.
class ByteSet {
 public:
  explicit ByteSet(std::string_view s) {
    for (char c : s) {
      const auto b = static_cast<unsigned char>(c);
      bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
  }
  bool holds(char c) const {
    const auto b = static_cast<unsigned char>(c);
    return (bits_[b >> 6] & (std::uint64_t{1} << (b & 63))) != 0;
  }
  // Whether every byte of `ascii` occurs, in either case.
  bool holdsAllOfIgnoringCase(std::string_view ascii) const {
    for (char c : ascii) {
      const char lower = asciiLower(c);
      const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
      if (!holds(lower) && !holds(upper)) return false;
    }
    return true;
  }
  bool holdsAnyOf(std::string_view bytes) const {
    for (char c : bytes)
      if (holds(c)) return true;
    return false;
  }
  // Spaces aside: a later step can make a blank of another kind a space.
  bool holdsAllButSpacesOf(std::string_view bytes) const {
    for (char c : bytes)
      if (c != ' ' && !holds(c)) return false;
    return true;
  }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

// Moves the bytes [from, to) left to `write` (write <= from) and tells where they end.
std::size_t moveLeft(std::string& s, std::size_t from, std::size_t to, std::size_t write) {
  if (write != from) std::copy(s.data() + from, s.data() + to, s.data() + write);
  return write + (to - from);
}

// Whether the text holds a character that every match of the bracket patterns starts with.
bool hasBracketOpener(std::string_view s) {
  for (char c : s)
    if (c == '(' || c == '[' || c == '{' || c == '|') return true;
  return false;
}

// Past this length the patterns decide, under their match limits, exactly as they always did (the
// direct scans below are sure to stay far inside those limits on names up to this length).
constexpr std::size_t directScanLimit = 512;

// Byte ranges, as many as a name usually holds; more sends the name to the pattern.
struct Ranges {
  std::array<std::pair<std::size_t, std::size_t>, 8> ranges;
  std::size_t count = 0;
  bool add(std::size_t begin, std::size_t end) {
    if (count == ranges.size()) return false;
    ranges[count++] = {begin, end};
    return true;
  }
};

// Takes out the ranges (in order, apart) by moving the rest left, and tells whether a text whose
// blanks were collapsed still is. That holds when each seam joins ASCII bytes (no character can
// form across it) and a space meeting a space there is dropped, which is done here; otherwise
// the blanks are left for a full collapse.
bool removeRanges(std::string& s, const Ranges& r) {
  if (r.count == 0) return true;
  bool asciiSeams = true;
  for (std::size_t i = 0; i < r.count; ++i) {
    const auto [begin, end] = r.ranges[i];
    if ((begin > 0 && !isASCII(s[begin - 1])) || (end < s.size() && !isASCII(s[end]))) asciiSeams = false;
  }
  std::size_t write = r.ranges[0].first;
  for (std::size_t i = 0; i < r.count; ++i) {
    std::size_t from = r.ranges[i].second;
    const std::size_t to = i + 1 < r.count ? r.ranges[i + 1].first : s.size();
    if (asciiSeams && from < to && s[from] == ' ' && write > 0 && s[write - 1] == ' ') ++from;
    write = moveLeft(s, from, to, write);
  }
  s.resize(write);
  return asciiSeams;
}

// The bracket groups the token pattern finds: from each opener, the nearest closer of its kind
// after it, and the scan goes on after that closer. The pattern cannot step over ill-formed UTF-8,
// so a group holding non-ASCII is left to it (false: unsure).
bool scanBracketGroups(std::string_view s, Ranges& groups) {
  if (s.size() > directScanLimit) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char closer;
    switch (s[i]) {
      case '(': closer = ')'; break;
      case '[': closer = ']'; break;
      case '{': closer = '}'; break;
      case '|': closer = '|'; break;
      default: continue;
    }
    const std::size_t j = s.find(closer, i + 1);
    if (j == std::string_view::npos) continue;
    for (std::size_t k = i + 1; k < j; ++k)
      if (!isASCII(s[k])) return false;
    if (!groups.add(i, j + 1)) return false;
    i = j;
  }
  return true;
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIPatternSpace(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The first clean-up pattern, a label such as "UK: " or "24/7: " before the name: the last ':' of
// the run of non-letters the text starts with, or else the furthest ':' among its first four
// characters, with the blanks after it. Only a start made of ASCII without line ends is read here
// (the pattern's caseless letters and "." and "\s" depend on other characters).
std::optional<std::size_t> leadingLabelLength(std::string_view s) {
  if (s.size() > directScanLimit) return std::nullopt;
  const std::size_t n = s.size();
  std::size_t run = 0;
  while (run < n && isASCII(s[run]) && !isASCIILetter(s[run])) ++run;
  if (run < n && !isASCII(s[run])) return std::nullopt;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = run; i-- > 0;) {
    if (s[i] == ':') {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) {
    for (std::size_t k = 0; k < 4 && k < n; ++k) {
      const char c = s[k];
      if (!isASCII(c) || (c >= 0x0A && c <= 0x0D)) return std::nullopt;
      if (c == ':') colon = k;
    }
    if (colon == std::string_view::npos) return 0;
  }
  std::size_t end = colon + 1;
  while (end < n && isASCIIPatternSpace(s[end])) ++end;
  if (end < n && !isASCII(s[end])) return std::nullopt;
  return end;
}

// ---- quality words without the pattern ----------------------------------------------------------
// The quality pattern is a list of ASCII aliases between word boundaries, so each of its matches is
// a whole word equal to an alias. On a short name whose candidate words have ASCII on both sides,
// a scan over the words gives the pattern's answer for certain; anything else (a candidate next to
// a non-ASCII character, whose word boundary depends on Unicode categories, or the long s and Kelvin
// sign, which match "s" and "k" ignoring case) is left to the pattern.

bool isASCIIWordByte(char c) {
  static constexpr auto table = [] {
    std::array<bool, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[static_cast<std::size_t>(i)] = (i >= '0' && i <= '9') || (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') ||
                                       i == '_';
    return t;
  }();
  return table[static_cast<unsigned char>(c)];
}


// A word of up to seven ASCII bytes packed into one integer with its length, so an alias compares
// in one step; zero for anything longer or shorter than an alias can be.
std::uint64_t wordKey(std::string_view word, bool lowered) {
  if (word.size() < 2 || word.size() > 7) return 0;
  std::uint64_t key = word.size();
  for (char c : word) key = (key << 8) | static_cast<unsigned char>(lowered ? asciiLower(c) : c);
  return key;
}

// The aliases by packed key in a small open-addressed table (a key of 0 marks a free slot), one
// table for the aliases as written and one for them lower-cased.
class AliasTable {
 public:
  void add(std::uint64_t key, Quality quality) {
    std::size_t i = slot(key);
    while (keys_[i] != 0 && keys_[i] != key) i = (i + 1) % size;
    if (keys_[i] == key) return;  // the first alias of a key wins, as in the pattern's order
    keys_[i] = key;
    qualities_[i] = quality;
  }
  std::optional<Quality> find(std::uint64_t key) const {
    for (std::size_t i = slot(key); keys_[i] != 0; i = (i + 1) % size)
      if (keys_[i] == key) return qualities_[i];
    return std::nullopt;
  }

 private:
  static constexpr std::size_t size = 128;  // well over the aliases, so probes stay short
  static std::size_t slot(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 57; }
  std::array<std::uint64_t, size> keys_{};
  std::array<Quality, size> qualities_{};
};

struct AliasKeys {
  AliasTable exact;
  AliasTable lowered;
  // The bytes an alias starts with, as written and in either case: most words start otherwise
  // and are passed over without a lookup.
  std::array<bool, 256> exactFirst{};
  std::array<bool, 256> anyCaseFirst{};
};

// Every alias with its quality, in the pattern's order.
const AliasKeys& aliasKeys() {
  static const auto keys = [] {
    AliasKeys out;
    for (Quality q : allQualities()) {
      for (const auto& alias : aliases(q)) {
        out.exact.add(wordKey(alias, false), q);
        out.lowered.add(wordKey(alias, true), q);
        const char first = alias.front();
        out.exactFirst[static_cast<unsigned char>(first)] = true;
        out.anyCaseFirst[static_cast<unsigned char>(asciiLower(first))] = true;
        out.anyCaseFirst[static_cast<unsigned char>(first >= 'a' && first <= 'z' ? first - 'a' + 'A' : first)] = true;
      }
    }
    return out;
  }();
  return keys;
}

// The quality an alias stands for: exactly as written when `exactly`, else ignoring case.
std::optional<Quality> qualityOfAlias(std::string_view word, bool exactly) {
  if (word.size() < 2 || word.size() > 7) return std::nullopt;
  const AliasKeys& keys = aliasKeys();
  if (!(exactly ? keys.exactFirst : keys.anyCaseFirst)[static_cast<unsigned char>(word.front())]) return std::nullopt;
  const std::uint64_t key = wordKey(word, !exactly);
  return exactly ? keys.exact.find(key) : keys.lowered.find(key);
}

// The first quality word and every word equal to it ignoring case, as byte ranges; false when the
// scan cannot be sure and the pattern has to run.
bool scanQualityWords(std::string_view s, Ranges& words) {
  if (s.size() > directScanLimit) return false;
  const std::size_t n = s.size();
  std::string_view first;
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      const bool longS = b == 0xC5 && i + 1 < n && static_cast<unsigned char>(s[i + 1]) == 0xBF;
      const bool kelvin = b == 0xE2 && i + 2 < n && static_cast<unsigned char>(s[i + 1]) == 0x84 &&
                          static_cast<unsigned char>(s[i + 2]) == 0xAA;
      if (longS || kelvin) return false;
      ++i;
      continue;
    }
    if (!isASCIIWordByte(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && isASCIIWordByte(s[j])) ++j;
    const std::string_view word = s.substr(i, j - i);
    if (first.empty() ? qualityOfAlias(word, false).has_value() : baseworks::equalsIgnoringASCIICase(word, first)) {
      if ((i > 0 && !isASCII(s[i - 1])) || (j < n && !isASCII(s[j]))) return false;
      if (first.empty()) first = word;
      if (!words.add(i, j)) return false;
    }
    i = j;
  }
  return true;
}

// Whether the text has at least two user-perceived characters. Marks, joiners, variation
// selectors, skin tones, tag characters and the second half of a flag extend the character before.
bool hasTwoCharacters(std::string_view s) {
  std::size_t characters = 0;
  bool pendingRegional = false;
  for (std::size_t i = 0; i < s.size();) {
    const baseworks::CodePoint decoded = baseworks::codePointAt(s, i);
    const char32_t cp = decoded.value;
    i += decoded.length;
    bool extends = (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
                   cp == 0x200D || (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F);
    bool regional = cp >= 0x1F1E6 && cp <= 0x1F1FF;
    if (regional && pendingRegional) {
      pendingRegional = false;
      continue;
    }
    if (cp == 0x200D && i < s.size()) {  // a joiner glues the next character to this one
      i += baseworks::codePointAt(s, i).length;
      continue;
    }
    if (extends && characters > 0) continue;
    pendingRegional = regional;
    if (++characters >= 2) return true;
  }
  return false;
}

// The bracket tokens of two characters or more go to `tokens` and every bracket group, kept or
// not, leaves the text (the same matches, so one pass serves both). Tells whether there was any.
bool takeBracketTokens(const Regex& pattern, std::string& s, std::vector<std::string>& tokens) {
  const std::size_t tokensBefore = tokens.size();
  std::string rest;
  std::size_t copied = 0;
  bool any = false;
  try {
    RegexScanner scan(pattern, s);
    while (const RegexSpans* m = scan.next()) {
      for (std::size_t g = 1; g < m->groupCount(); ++g) {
        if (!m->isSet(g)) continue;
        std::string_view content = m->text(g);
        if (hasTwoCharacters(content)) tokens.push_back(cleanedSides(std::string(content), true));
      }
      rest.append(s, copied, m->begin(0) - copied);
      copied = m->end(0);
      any = true;
    }
  } catch (const RegexError&) {
    tokens.resize(tokensBefore);
    return false;
  }
  if (!any) return false;
  rest.append(s, copied);
  s = std::move(rest);
  return true;
}

}  // namespace

// ---- Quality and Token ------------------------------------------------------------------------

std::string_view rawValue(Quality quality) {
  switch (quality) {
    case Quality::low: return "Low";
    case Quality::sd: return "SD";
    case Quality::hd: return "HD";
    case Quality::fhd: return "FHD";
    case Quality::_4k: return "4K";
    case Quality::_480p: return "480p";
    case Quality::_720p: return "720p";
    case Quality::_1080p: return "1080p";
  }
  return "";
}

std::optional<Quality> enumFromRawValue(std::string_view raw, std::type_identity<Quality>) {
  for (Quality q : allQualities())
    if (rawValue(q) == raw) return q;
  return std::nullopt;
}

const std::vector<Quality>& allQualities() {
  static const std::vector<Quality> all{Quality::low,  Quality::sd,    Quality::hd,    Quality::fhd,
                                        Quality::_4k,  Quality::_480p, Quality::_720p, Quality::_1080p};
  return all;
}

const std::vector<std::string>& aliases(Quality quality) {
  static const std::array<std::vector<std::string>, 8> table{{
      {"Low"},
      {"SD"},
      {"HD", "HQ"},
      {"FHD"},
      {"4K", "HD4k", "4kHD", "FHD4K", "4KFHD"},
      {"480", "480p", "HD480", "480HD", "FHD480", "480FHD"},
      {"720", "720p", "HD720", "720HD", "FHD720", "720FHD"},
      {"1080", "1080p", "HD1080", "1080HD", "FHD1080", "1080FHD"},
  }};
  return table[static_cast<std::size_t>(quality)];
}

const std::unordered_map<std::string, Quality>& qualityLowerCasedMap() {
  static const auto map = [] {
    std::unordered_map<std::string, Quality> out;
    for (Quality q : allQualities())
      for (const auto& alias : aliases(q)) out.emplace(alias, q);
    return out;
  }();
  return map;
}

std::string_view rawValue(Token token) {
  switch (token) {
    case Token::H265: return "H265";
    case Token::HEVC: return "HEVC";
    case Token::Dolby51: return "5.1";
  }
  return "";
}

std::optional<Token> enumFromRawValue(std::string_view raw, std::type_identity<Token>) {
  for (Token t : allTokens())
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

const std::vector<Token>& allTokens() {
  static const std::vector<Token> all{Token::H265, Token::HEVC, Token::Dolby51};
  return all;
}

namespace {
template <class E>
E fromRawText(const boost::json::value& json, const char* what) {
  if (const auto* s = json.if_string())
    if (auto e = enumFromRawValue(std::string_view(*s), std::type_identity<E>{})) return *e;
  throw std::invalid_argument(std::string("not a ") + what + " raw value: " + boost::json::serialize(json));
}
}  // namespace

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, Quality quality) { json = rawValue(quality); }
Quality tag_invoke(boost::json::value_to_tag<Quality>, const boost::json::value& json) {
  return fromRawText<Quality>(json, "quality");
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, Token token) { json = rawValue(token); }
Token tag_invoke(boost::json::value_to_tag<Token>, const boost::json::value& json) {
  return fromRawText<Token>(json, "token");
}

const std::vector<std::string>& MediaNameCleaner::regexPatterns() {
  static const std::vector<std::string> patterns = [] {
    std::vector<std::string> out;
    for (const auto& rule : cleanupRules) out.emplace_back(rule.pattern);
    return out;
  }();
  return patterns;
}

// ---- ChannelInformation -----------------------------------------------------------------------

ChannelInformation::ChannelInformation(std::string_view name) : originalName_(trimmedWhitespace(name)) {}

void ChannelInformation::reset(std::string_view name) {
  if (!name.empty() && isASCIIVisible(name.front()) && isASCIIVisible(name.back())) {
    originalName_.assign(name);  // nothing to trim
  } else {
    originalName_ = trimmedWhitespace(name);
  }
  parsed_.reset();
  parsedReady_.store(false, std::memory_order_relaxed);
}

namespace {
std::mutex& parseLock(const void* object) {
  static std::array<std::mutex, 64> locks;
  return locks[(reinterpret_cast<std::uintptr_t>(object) >> 6) % locks.size()];
}
}  // namespace

const ChannelParsedInfo& ChannelInformation::parsedInfo() const {
  if (!parsedReady_.load(std::memory_order_acquire)) {
    std::lock_guard lock(parseLock(this));
    if (!parsedReady_.load(std::memory_order_relaxed)) {
      parsed_ = parseName(originalName_);
      parsedReady_.store(true, std::memory_order_release);
    }
  }
  return *parsed_;
}

ChannelParsedInfo ChannelInformation::parseName(std::string_view name) {
  const Patterns& p = patterns();
  std::string s(name);
  std::replace(s.begin(), s.end(), '_', ' ');
  cleanSides(s, false);

  ChannelParsedInfo out;
  // A mark or pattern is looked for only when each byte it needs occurs somewhere: most names hold
  // few of them. Every step below only takes bytes out or makes blanks spaces, so apart from the
  // space the bytes of the first text stay a superset of the bytes at any later step.
  const ByteSet present(s);
  for (Token token : allTokens()) {
    std::string_view raw = rawValue(token);
    if (!present.holdsAllOfIgnoringCase(raw)) continue;
    std::size_t at = findIgnoringCase(s, raw, 0);
    if (at == std::string_view::npos) continue;
    out.tokens.emplace_back(raw);
    // In place: the text kept moves left over the occurrences, and the search goes on to the right
    // of what was written, so it sees the text as it was.
    std::size_t write = at;
    std::size_t read = at;
    while (at != std::string_view::npos) {
      write = moveLeft(s, read, at, write);
      read = at + raw.size();
      at = findIgnoringCase(s, raw, read);
    }
    s.resize(moveLeft(s, read, s.size(), write));
    cleanSides(s, false);
  }

  Ranges words;
  if (scanQualityWords(s, words)) {
    if (words.count != 0) {
      const auto [begin, end] = words.ranges[0];
      out.quality = qualityOfAlias(std::string_view(s).substr(begin, end - begin), true);
      // The text was collapsed by the last clean-up.
      if (!removeRanges(s, words)) collapseBlanks(s);
      trimSides(s, false);
    }
  } else if (auto match = firstMatch(p.quality, s)) {
    std::string m(*match);
    const auto& map = qualityLowerCasedMap();
    if (auto it = map.find(m); it != map.end()) out.quality = it->second;
    // "Wednesday Movies SD" loses its "SD", not the "sd" inside "Wednesday".
    s = cleanedSides(removingMatchesEqualTo(p.quality, s, m), false);
  }

  const bool mayHaveBrackets = present.holdsAnyOf("([{|");
  bool hadTokens = false;
  bool collapsed = true;  // by the last clean-up
  if (mayHaveBrackets && hasBracketOpener(s)) {
    Ranges groups;
    if (scanBracketGroups(s, groups)) {
      for (std::size_t i = 0; i < groups.count; ++i) {
        const auto [begin, end] = groups.ranges[i];
        const std::string_view content = std::string_view(s).substr(begin + 1, end - begin - 2);
        if (hasTwoCharacters(content)) out.tokens.push_back(cleanedSides(std::string(content), true));
      }
      collapsed = removeRanges(s, groups);
      hadTokens = groups.count != 0;
    } else {
      hadTokens = takeBracketTokens(p.token, s, out.tokens);
      collapsed = !hadTokens;
    }
  }
  bool removedBrackets = false;
  if (mayHaveBrackets && hasBracketOpener(s) && removeAll(p.bracket, s)) {
    removedBrackets = true;
    collapsed = false;
  }
  if (removedBrackets || hadTokens) {
    const std::string_view trimmed = trimmingBlanks(s);
    const auto begin = static_cast<std::size_t>(trimmed.data() - s.data());
    s.resize(begin + trimmed.size());
    if (begin != 0) s.erase(0, begin);
    if (!collapsed) collapseBlanks(s);
    trimSides(s, true);
  } else {
    // Unchanged since the last clean-up, so its blanks are already collapsed and its ends trimmed
    // of everything but brackets.
    trimSides(s, true);
  }

  // Keeps the first of equal tokens, in order (there are rarely more than two or three).
  if (out.tokens.size() > 1) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.tokens.size(); ++i) {
      if (std::find(out.tokens.begin(), out.tokens.begin() + static_cast<std::ptrdiff_t>(kept), out.tokens[i]) !=
          out.tokens.begin() + static_cast<std::ptrdiff_t>(kept))
        continue;
      if (kept != i) out.tokens[kept] = std::move(out.tokens[i]);
      ++kept;
    }
    out.tokens.resize(kept);
  }

  for (const auto& pattern : p.cleanup) {
    if (!present.holdsAllButSpacesOf(pattern.needs) || s.find(pattern.needs) == std::string::npos) continue;
    if (pattern.direct) {
      if (const std::optional<std::size_t> length = pattern.direct(s)) {
        s.erase(0, *length);
        continue;
      }
    }
    removeAll(pattern.regex, s);
  }
  if (!s.empty() && (!isASCIIVisible(s.front()) || !isASCIIVisible(s.back()))) s = trimmedWhitespace(s);
  out.cleanName = std::move(s);
  return out;
}

}  // namespace vantry
