#define PCRE2_CODE_UNIT_WIDTH 8
#include "vantry/iptv/channel_information.hpp"

#include "baseworks/collections.hpp"
#include "baseworks/text.hpp"

#include <pcre2.h>

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vantry {

namespace {

// ---- patterns -------------------------------------------------------------------------------
// Channel lists run to tens of thousands of names, so the patterns are compiled (with JIT) once
// per process and matched straight through PCRE2 with one match block per thread, without the
// per-call allocations of the general wrapper.

pcre2_match_data* threadMatchData() {
  struct Holder {
    pcre2_match_data* data = pcre2_match_data_create(16, nullptr);
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  if (!holder.data) throw std::bad_alloc();
  return holder.data;
}

std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;  // a stray byte counts as one character
}

class CompiledPattern {
 public:
  CompiledPattern(std::string_view pattern, bool caseless) {
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0u);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
    if (code_) pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  ~CompiledPattern() {
    if (code_) pcre2_code_free(code_);
  }
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;

  // A pattern that failed to compile matches nothing.
  bool valid() const { return code_ != nullptr; }

  // Calls f(ovector, pairs) for each match, left to right.
  template <class F>
  void forEachMatch(std::string_view text, F&& f) const {
    if (!code_) return;
    pcre2_match_data* md = threadMatchData();
    std::size_t start = 0;
    while (start <= text.size()) {
      int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, md, nullptr);
      if (rc <= 0) return;  // no match, or a matching error: treat as no further match
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      f(ov, static_cast<std::size_t>(rc));
      std::size_t end = ov[1];
      if (end == ov[0]) {
        if (end >= text.size()) return;
        end += utf8Length(static_cast<unsigned char>(text[end]));
      }
      start = end;
    }
  }

  std::optional<std::string_view> firstMatch(std::string_view text) const {
    std::optional<std::string_view> out;
    if (!code_) return out;
    pcre2_match_data* md = threadMatchData();
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, nullptr);
    if (rc > 0) {
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      out = text.substr(ov[0], ov[1] - ov[0]);
    }
    return out;
  }

  // Removes every match and tells whether there was one; no copy when nothing matches.
  bool removeAll(std::string& text) const {
    std::string out;
    std::size_t copied = 0;
    bool any = false;
    forEachMatch(text, [&](const PCRE2_SIZE* ov, std::size_t) {
      if (!any) out.reserve(text.size());
      any = true;
      out.append(text, copied, ov[0] - copied);
      copied = ov[1];
    });
    if (!any) return false;
    out.append(text, copied);
    text = std::move(out);
    return true;
  }

 private:
  pcre2_code* code_ = nullptr;
};

const CompiledPattern& qualityPattern() {
  static const CompiledPattern pattern([] {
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
  }(), false);
  return pattern;
}

const CompiledPattern& tokenRegex() {
  static const CompiledPattern pattern(R"(\(([^)]*?)\)|\[([^\]]*?)\]|\{([^}]*?)\}|\|([^|]*?)\|)", false);
  return pattern;
}

const CompiledPattern& bracketRemover() {
  static const CompiledPattern pattern(R"(\(.*?\)|\[.*?\]|\{.*?\}|\|.*?\|)", false);
  return pattern;
}

const std::vector<std::unique_ptr<CompiledPattern>>& cleanupPatterns() {
  static const auto patterns = [] {
    std::vector<std::unique_ptr<CompiledPattern>> out;
    for (const auto& p : MediaNameCleaner::regexPatterns()) out.push_back(std::make_unique<CompiledPattern>(p, true));
    return out;
  }();
  return patterns;
}

// ---- text helpers ---------------------------------------------------------------------------

// Decodes the code point at i (invalid bytes decode as themselves) and returns its length.
std::size_t decode(std::string_view s, std::size_t i, uint32_t& cp) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = utf8Length(b);
  if (n == 1 || i + n > s.size()) {
    cp = b;
    return 1;
  }
  cp = n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return n;
}

// Unicode space separators (Zs).
bool isSpaceSeparator(uint32_t cp) {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// What "\s" matches with Unicode properties on: Zs, Zl, Zp, and the ASCII and Latin-1 controls
// tab, line feed, vertical tab, form feed, carriage return and next line, and the Mongolian vowel
// separator, which the pattern engine's Unicode tables still count as a space.
bool isPatternSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0x180E || cp == 0x2028 || cp == 0x2029 || isSpaceSeparator(cp);
}

// The length of the "\s" character at i, or 0 when there is none. Only the lead bytes C2, E1, E2
// and E3 start a non-ASCII space, so other bytes are decided without decoding.
inline std::size_t patternSpaceAt(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  if (b != 0xC2 && (b < 0xE1 || b > 0xE3)) return 0;
  uint32_t cp;
  std::size_t n = decode(s, i, cp);
  return isPatternSpace(cp) ? n : 0;
}

// Every run of "\s" becomes one blank, in place. Works on a raw pointer: writes through char would
// otherwise make the compiler reload the string's pointer and size at every step.
void collapseBlanks(std::string& text) {
  char* p = text.data();
  const std::size_t size = text.size();
  const std::string_view view(p, size);
  // Most names hold nothing to change: single ASCII blanks between words.
  std::size_t read = 0;
  for (; read < size; ++read) {
    auto b = static_cast<unsigned char>(p[read]);
    if (b > ' ' && b < 0xC2) continue;
    if (b == ' ') {
      if (read + 1 < size && patternSpaceAt(view, read + 1) != 0) break;
    } else if (patternSpaceAt(view, read) != 0) {
      break;
    }
  }
  if (read == size) return;
  std::size_t write = read;
  while (read < size) {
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
    uint32_t cp;
    std::size_t n = decode(s, 0, cp);
    if (cp != '\t' && !isSpaceSeparator(cp)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    uint32_t cp;
    decode(s, start, cp);
    if (cp != '\t' && !isSpaceSeparator(cp)) break;
    s.remove_suffix(s.size() - start);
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
  const std::size_t last = hay.size() - needle.size();
  for (std::size_t i = from; i <= last; ++i) {
    if (asciiLower(hay[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && asciiLower(hay[i + k]) == asciiLower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string removingIgnoringCase(std::string_view s, std::string_view needle) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (std::size_t at = findIgnoringCase(s, needle, 0); at != std::string_view::npos;
       at = findIgnoringCase(s, needle, copied)) {
    out.append(s.substr(copied, at - copied));
    copied = at + needle.size();
  }
  out.append(s.substr(copied));
  return out;
}

// Removes the matches of `pattern` that equal `word` ignoring case, so a word is taken out only
// where it stands on its own (the pattern's word boundaries), never from inside a longer word.
std::string removingMatchesEqualTo(const CompiledPattern& pattern, std::string_view s, std::string_view word) {
  std::string out;
  std::size_t copied = 0;
  pattern.forEachMatch(s, [&](const PCRE2_SIZE* ov, std::size_t) {
    std::string_view found = s.substr(ov[0], ov[1] - ov[0]);
    if (found.size() != word.size() || findIgnoringCase(found, word, 0) != 0) return;
    out.append(s.substr(copied, ov[0] - copied));
    copied = ov[1];
  });
  out.append(s.substr(copied));
  return out;
}

bool isASCIIAlphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIVisible(char c) { return c > ' ' && c < 0x7F; }

// The side trimming of the utilities, skipped when both ends are ASCII letters or digits (which it
// always keeps): most names end that way, and the call costs a copy.
void trimSides(std::string& s, bool removingBrackets) {
  if (s.empty() || (isASCIIAlphanumeric(s.front()) && isASCIIAlphanumeric(s.back()))) return;
  s = baseworks::trimmingNonAlphanumericSides(s, removingBrackets);
}

// The same for white space and line breaks.
std::string trimmedWhitespace(std::string_view s) {
  if (s.empty() || (isASCIIVisible(s.front()) && isASCIIVisible(s.back()))) return std::string(s);
  return baseworks::trimmingWhitespace(s);
}

std::string cleanedSides(std::string s, bool removingBrackets) {
  collapseBlanks(s);
  trimSides(s, removingBrackets);
  return s;
}

// Whether the text has at least two user-perceived characters. Marks, joiners, variation
// selectors, skin tones, tag characters and the second half of a flag extend the character before.
bool hasTwoCharacters(std::string_view s) {
  std::size_t characters = 0;
  bool pendingRegional = false;
  for (std::size_t i = 0; i < s.size();) {
    uint32_t cp;
    std::size_t n = decode(s, i, cp);
    i += n;
    bool extends = (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
                   cp == 0x200D || (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F);
    bool regional = cp >= 0x1F1E6 && cp <= 0x1F1FF;
    if (regional && pendingRegional) {
      pendingRegional = false;
      continue;
    }
    if (cp == 0x200D && i < s.size()) {  // a joiner glues the next character to this one
      i += decode(s, i, cp);
      continue;
    }
    if (extends && characters > 0) continue;
    pendingRegional = regional;
    if (++characters >= 2) return true;
  }
  return false;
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
  static const std::vector<std::string> patterns{
      R"(^(?:[^a-zA-Z]*|.{0,3}):\s*)",
      R"(\([A-Z]*?\))",
      R"(- [A-Z]+)",
      R"(^\s*[A-Z]+\s*\|)",
  };
  return patterns;
}

// ---- ChannelInformation -----------------------------------------------------------------------

ChannelInformation::ChannelInformation(std::string_view name) : originalName_(trimmedWhitespace(name)) {}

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
  std::string s(name);
  std::replace(s.begin(), s.end(), '_', ' ');
  s = cleanedSides(std::move(s), false);

  ChannelParsedInfo out;
  for (Token token : allTokens()) {
    std::string_view raw = rawValue(token);
    if (findIgnoringCase(s, raw, 0) == std::string_view::npos) continue;
    out.tokens.emplace_back(raw);
    s = cleanedSides(removingIgnoringCase(s, raw), false);
  }

  if (auto match = qualityPattern().firstMatch(s)) {
    std::string m(*match);
    const auto& map = qualityLowerCasedMap();
    if (auto it = map.find(m); it != map.end()) out.quality = it->second;
    // "Wednesday Movies SD" loses its "SD", not the "sd" inside "Wednesday".
    s = cleanedSides(removingMatchesEqualTo(qualityPattern(), s, m), false);
  }

  // The bracket tokens, and the text without them (the same matches, so one pass serves both).
  std::string withoutTokens;
  std::size_t copied = 0;
  tokenRegex().forEachMatch(s, [&](const PCRE2_SIZE* ov, std::size_t pairs) {
    for (std::size_t g = 1; g < pairs; ++g) {
      if (ov[2 * g] == PCRE2_UNSET) continue;
      std::string_view content = std::string_view(s).substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
      if (hasTwoCharacters(content)) out.tokens.push_back(cleanedSides(std::string(content), true));
    }
    withoutTokens.append(s, copied, ov[0] - copied);
    copied = ov[1];
  });
  const bool hadTokens = copied > 0;
  if (hadTokens) {
    withoutTokens.append(s, copied);
    s = std::move(withoutTokens);
  }
  if (bracketRemover().removeAll(s) || hadTokens) {
    s = cleanedSides(std::string(trimmingBlanks(s)), true);
  } else {
    // Unchanged since the last clean-up, so its blanks are already collapsed and its ends trimmed
    // of everything but brackets.
    trimSides(s, true);
  }

  if (out.tokens.size() > 1) out.tokens = baseworks::uniques(out.tokens);

  for (const auto& pattern : cleanupPatterns())
    if (pattern->valid()) pattern->removeAll(s);
  out.cleanName = trimmedWhitespace(s);
  return out;
}

}  // namespace vantry
