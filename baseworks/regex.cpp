#define PCRE2_CODE_UNIT_WIDTH 8
#include "baseworks/regex.hpp"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <type_traits>

namespace baseworks {

static_assert(std::is_same_v<PCRE2_SIZE, std::size_t>, "match offsets are handed out as std::size_t");

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;  // read-only once built, shared by every match
  uint32_t pairs = 1;                      // offset pairs a match reports: groups + 1
  bool jit = false;                        // compiled to machine code
  ~Impl() {
    if (code) pcre2_code_free(code);
    if (context) pcre2_match_context_free(context);
  }
};

namespace {

// Match blocks are kept per thread and lent out, so matching allocates nothing once a thread has
// made its first few. A lent block is never shared: nested scans each get their own. The pool keeps
// each block's size and offsets beside it, so lending one costs no call into the library.
struct Block {
  pcre2_match_data* data;
  const PCRE2_SIZE* offsets;
  uint32_t capacity;  // offset pairs
};

class BlockPool {
 public:
  ~BlockPool() {
    for (std::size_t i = 0; i < count_; ++i) pcre2_match_data_free(blocks_[i].data);
  }
  Block take(uint32_t pairs) {
    for (std::size_t i = count_; i-- > 0;) {
      if (blocks_[i].capacity < pairs) continue;
      Block block = blocks_[i];
      blocks_[i] = blocks_[--count_];
      return block;
    }
    const uint32_t capacity = std::max<uint32_t>(pairs, 16);
    pcre2_match_data* data = pcre2_match_data_create(capacity, nullptr);
    if (!data) throw std::bad_alloc();
    return {data, pcre2_get_ovector_pointer(data), capacity};
  }
  void give(const Block& block) noexcept {
    if (count_ < blocks_.size()) {
      blocks_[count_++] = block;
    } else {
      pcre2_match_data_free(block.data);
    }
  }

 private:
  std::array<Block, 8> blocks_{};
  std::size_t count_ = 0;
};

BlockPool& threadPool() {
  thread_local BlockPool pool;
  return pool;
}

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

// Runs one match; returns the number of groups set (rc) or 0 for no match.
int runMatch(const Regex::Impl& impl, std::string_view text, std::size_t start, pcre2_match_data* md) {
  // Compiled code goes straight to the JIT: the general entry's checks cost more than a short match.
  // Nothing they check can fail here (no match options, the start is within the text, and the
  // patterns are compiled to accept ill-formed UTF-8); the match limits apply all the same.
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data() ? text.data() : "");
  int rc = impl.jit ? pcre2_jit_match(impl.code, subject, text.size(), start, 0, md, impl.context)
                    : pcre2_match(impl.code, subject, text.size(), start, 0, md, impl.context);
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
    throw RegexError("regular expression gave up on a hostile input (match limit reached)");
  if (rc < 0) throw RegexError("regular expression match failed: " + errorText(rc));
  if (rc == 0) throw RegexError("regular expression match failed: too few offsets for its groups");
  return rc;
}

RegexMatch toMatch(const RegexSpans& spans) {
  RegexMatch m;
  m.groups.reserve(spans.groupCount());
  m.spans.reserve(spans.groupCount());
  for (std::size_t i = 0; i < spans.groupCount(); ++i) {
    if (spans.isSet(i)) {
      m.groups.emplace_back(std::string(spans.text(i)));
      m.spans.emplace_back(spans.begin(i), spans.end(i) - spans.begin(i));
    } else {
      m.groups.emplace_back(std::nullopt);
      m.spans.emplace_back(std::string::npos, 0);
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
  uint32_t groups = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
  impl_->pairs = groups + 1;
  // JIT is an optimisation only: a platform without it still matches through the interpreter.
  impl_->jit = pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE) == 0;
  // Bounded work per match (the limits hold under the JIT too). Ordinary inputs stay orders of
  // magnitude below them.
  impl_->context = pcre2_match_context_create(nullptr);
  if (!impl_->context) throw std::bad_alloc();
  pcre2_set_match_limit(impl_->context, 5'000'000);
  pcre2_set_depth_limit(impl_->context, 100'000);
  pcre2_set_heap_limit(impl_->context, 64 * 1024);  // KiB
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::size_t Regex::captureCount() const { return impl_->pairs - 1; }

bool Regex::matches(std::string_view text) const { return RegexScanner(*this, text).next() != nullptr; }

std::optional<RegexMatch> Regex::firstMatch(std::string_view text, std::size_t start) const {
  RegexScanner scan(*this, text, start);
  if (const RegexSpans* spans = scan.next()) return toMatch(*spans);
  return std::nullopt;
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
  std::vector<RegexMatch> out;
  RegexScanner scan(*this, text);
  while (const RegexSpans* spans = scan.next()) out.push_back(toMatch(*spans));
  return out;
}

std::string Regex::replacingMatches(std::string_view text, std::string_view replacement) const {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  RegexScanner scan(*this, text);
  while (const RegexSpans* m = scan.next()) {
    out.append(text.substr(copied, m->begin(0) - copied));
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9') {
        std::size_t g = static_cast<std::size_t>(replacement[++i] - '0');
        out += m->text(g);
      } else if (c == '\\' && i + 1 < replacement.size()) {
        out += replacement[++i];
      } else {
        out += c;
      }
    }
    copied = m->end(0);
  }
  out.append(text.substr(copied));
  return out;
}

RegexScanner::RegexScanner(const Regex& regex, std::string_view text, std::size_t start)
    : impl_(*regex.impl_), start_(start) {
  const Block block = threadPool().take(impl_.pairs);
  block_ = block.data;
  capacity_ = block.capacity;
  spans_.text_ = text;
  spans_.groups_ = impl_.pairs;
  spans_.offsets_ = block.offsets;
}

RegexScanner::~RegexScanner() {
  threadPool().give({static_cast<pcre2_match_data*>(block_), spans_.offsets_, capacity_});
}

const RegexSpans* RegexScanner::next() {
  const std::string_view text = spans_.text_;
  if (start_ > text.size()) return nullptr;
  int rc = runMatch(impl_, text, start_, static_cast<pcre2_match_data*>(block_));
  if (rc <= 0) {
    start_ = std::string_view::npos;
    return nullptr;
  }
  spans_.set_ = static_cast<std::size_t>(rc);
  start_ = nextStart(text, spans_.begin(0), spans_.end(0));
  return &spans_;
}

std::vector<std::vector<std::string>> matchingStrings(std::string_view text, const Regex& regex) {
  std::vector<std::vector<std::string>> out;
  RegexScanner scan(regex, text);
  while (const RegexSpans* m = scan.next()) {
    std::vector<std::string> row;
    row.reserve(m->groupCount());
    for (std::size_t g = 0; g < m->groupCount(); ++g) row.emplace_back(m->text(g));
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::vector<std::string>> matchingStrings(std::string_view text, std::string_view pattern) {
  return matchingStrings(text, Regex(pattern));
}

}  // namespace baseworks
