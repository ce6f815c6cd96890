#pragma once
// Perl-style regular expressions on UTF-8 text (PCRE2): inline flags, \b, lazy quantifiers,
// Unicode properties. A Regex is compiled once (with the JIT where the platform has one) and may be
// shared by any number of threads. Every match runs under limits, so a hostile text cannot make one
// call run away: a match that reaches them throws RegexError.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace baseworks {

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RegexMatch {
  // Group 0 is the whole match; an unset group is absent.
  std::vector<std::optional<std::string>> groups;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // byte offset and length per group
  const std::optional<std::string>& operator[](std::size_t i) const { return groups.at(i); }
};

class RegexScanner;

class Regex {
 public:
  enum Options : unsigned { none = 0, caseInsensitive = 1u << 0, multiline = 1u << 1, dotAll = 1u << 2 };

  // Throws RegexError with the position and reason when the pattern does not compile.
  explicit Regex(std::string_view pattern, unsigned options = none);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool matches(std::string_view text) const;  // any match anywhere
  std::optional<RegexMatch> firstMatch(std::string_view text, std::size_t start = 0) const;
  std::vector<RegexMatch> allMatches(std::string_view text) const;
  // Replaces every match; the replacement may use $1..$n.
  std::string replacingMatches(std::string_view text, std::string_view replacement) const;
  std::size_t captureCount() const;
  const std::string& pattern() const { return pattern_; }

 public:
  struct Impl;

 private:
  friend class RegexScanner;
  std::unique_ptr<Impl> impl_;
  std::string pattern_;
};

// The byte offsets of one match in the scanned text; group 0 is the whole match.
class RegexSpans {
 public:
  // Groups of the pattern, group 0 included.
  std::size_t groupCount() const noexcept { return groups_; }
  // Whether the group took part in the match (false past groupCount()).
  bool isSet(std::size_t group) const noexcept { return group < set_ && offsets_[2 * group] != unset; }
  // Only for a set group.
  std::size_t begin(std::size_t group) const noexcept { return offsets_[2 * group]; }
  std::size_t end(std::size_t group) const noexcept { return offsets_[2 * group + 1]; }
  std::string_view text(std::size_t group) const noexcept {
    return isSet(group) ? text_.substr(begin(group), end(group) - begin(group)) : std::string_view();
  }

 private:
  friend class RegexScanner;
  static constexpr std::size_t unset = ~std::size_t{0};
  std::string_view text_;
  const std::size_t* offsets_ = nullptr;
  std::size_t set_ = 0;
  std::size_t groups_ = 0;
};

// Walks the matches of a pattern in a text, left to right, without allocating per match: the match
// block comes from a small per-thread pool and goes back when the scanner ends, so scanners may nest
// (one per pattern in use at a time). An empty match moves on by one whole character. next() throws
// RegexError when a match reaches the limits. A scanner stays on the thread that made it.
class RegexScanner {
 public:
  RegexScanner(const Regex& regex, std::string_view text, std::size_t start = 0);
  RegexScanner(Regex&&, std::string_view, std::size_t = 0) = delete;  // the pattern must outlive the scan
  ~RegexScanner();
  RegexScanner(const RegexScanner&) = delete;
  RegexScanner& operator=(const RegexScanner&) = delete;

  // The next match, valid until the following call; nullptr once there is none left.
  const RegexSpans* next();

 private:
  const Regex::Impl& impl_;
  void* block_;  // the pool's match block (PCRE2 match data)
  std::uint32_t capacity_;
  std::size_t start_;
  RegexSpans spans_;
};

// For each match, the whole match followed by each capture group in order (unset groups as "").
std::vector<std::vector<std::string>> matchingStrings(std::string_view text, const Regex& regex);
std::vector<std::vector<std::string>> matchingStrings(std::string_view text, std::string_view pattern);

}  // namespace baseworks
