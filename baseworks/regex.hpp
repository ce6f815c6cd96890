#pragma once
// Perl-style regular expressions on UTF-8 text (PCRE2): inline flags, \b, lazy quantifiers,
// Unicode properties. A Regex is compiled once and may be shared by any number of threads.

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
  std::unique_ptr<Impl> impl_;
  std::string pattern_;
};

// For each match, the whole match followed by each capture group in order (unset groups as "").
std::vector<std::vector<std::string>> matchingStrings(std::string_view text, const Regex& regex);
std::vector<std::vector<std::string>> matchingStrings(std::string_view text, std::string_view pattern);

}  // namespace baseworks
