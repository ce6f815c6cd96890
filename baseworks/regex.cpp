#define PCRE2_CODE_UNIT_WIDTH 8
#include "baseworks/regex.hpp"

#include <pcre2.h>

namespace baseworks {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;  // read-only once built, shared by every match
  ~Impl() {
    if (code) pcre2_code_free(code);
    if (context) pcre2_match_context_free(context);
  }
};

namespace {

struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!data) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

// Runs one match; returns the number of groups set (rc) or a value <= 0 for no match.
int runMatch(const Regex::Impl& impl, std::string_view text, std::size_t start, uint32_t options, MatchData& md) {
  int rc = pcre2_match(impl.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, options, md.data,
                       impl.context);
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
    throw RegexError("regular expression gave up on a hostile input (match limit reached)");
  if (rc < 0) throw RegexError("regular expression match failed: " + errorText(rc));
  return rc;
}

RegexMatch toMatch(const pcre2_code* code, std::string_view text, MatchData& md) {
  uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  RegexMatch m;
  m.groups.reserve(groups + 1);
  for (uint32_t i = 0; i <= groups; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) {
      m.groups.emplace_back(std::nullopt);
      m.spans.emplace_back(std::string::npos, 0);
    } else {
      m.groups.emplace_back(std::string(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
      m.spans.emplace_back(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
    }
  }
  return m;
}

// Where to look after a match: an empty match advances by one whole UTF-8 character.
std::size_t nextStart(std::string_view text, std::size_t matchStart, std::size_t matchEnd) {
  if (matchEnd > matchStart) return matchEnd;
  std::size_t next = matchEnd + 1;
  while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
  return next;
}

}  // namespace

Regex::Regex(std::string_view pattern, unsigned options) : impl_(std::make_unique<Impl>()), pattern_(pattern) {
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options & caseInsensitive) flags |= PCRE2_CASELESS;
  if (options & multiline) flags |= PCRE2_MULTILINE;
  if (options & dotAll) flags |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
  if (!impl_->code) {
    throw RegexError("invalid regular expression \"" + pattern_ + "\" at offset " + std::to_string(offset) + ": " +
                     errorText(error));
  }
  // JIT is an optimisation only: a platform without it still matches through the interpreter.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
  // Bounded work per match, so a hostile text cannot make one call run away (the limits hold under
  // the JIT too). Ordinary inputs stay orders of magnitude below them.
  impl_->context = pcre2_match_context_create(nullptr);
  if (!impl_->context) throw std::bad_alloc();
  pcre2_set_match_limit(impl_->context, 5'000'000);
  pcre2_set_depth_limit(impl_->context, 100'000);
  pcre2_set_heap_limit(impl_->context, 64 * 1024);  // KiB
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::size_t Regex::captureCount() const {
  uint32_t groups = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
  return groups;
}

bool Regex::matches(std::string_view text) const {
  MatchData md(impl_->code);
  return runMatch(*impl_, text, 0, 0, md) > 0;
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text, std::size_t start) const {
  if (start > text.size()) return std::nullopt;
  MatchData md(impl_->code);
  if (runMatch(*impl_, text, start, 0, md) <= 0) return std::nullopt;
  return toMatch(impl_->code, text, md);
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
  std::vector<RegexMatch> out;
  MatchData md(impl_->code);
  std::size_t start = 0;
  while (start <= text.size()) {
    if (runMatch(*impl_, text, start, 0, md) <= 0) break;
    RegexMatch m = toMatch(impl_->code, text, md);
    std::size_t s = m.spans[0].first, e = s + m.spans[0].second;
    out.push_back(std::move(m));
    start = nextStart(text, s, e);
  }
  return out;
}

std::string Regex::replacingMatches(std::string_view text, std::string_view replacement) const {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const auto& m : allMatches(text)) {
    auto [s, len] = m.spans[0];
    out.append(text.substr(copied, s - copied));
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9') {
        std::size_t g = static_cast<std::size_t>(replacement[++i] - '0');
        if (g < m.groups.size() && m.groups[g]) out += *m.groups[g];
      } else if (c == '\\' && i + 1 < replacement.size()) {
        out += replacement[++i];
      } else {
        out += c;
      }
    }
    copied = s + len;
  }
  out.append(text.substr(copied));
  return out;
}

std::vector<std::vector<std::string>> matchingStrings(std::string_view text, const Regex& regex) {
  std::vector<std::vector<std::string>> out;
  for (auto& m : regex.allMatches(text)) {
    std::vector<std::string> row;
    row.reserve(m.groups.size());
    for (auto& g : m.groups) row.push_back(g.value_or(""));
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::vector<std::string>> matchingStrings(std::string_view text, std::string_view pattern) {
  return matchingStrings(text, Regex(pattern));
}

}  // namespace baseworks
