#pragma once
// Text helpers: localisation hook, side trimming, environment lookups and text errors.

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace baseworks {

// A plain text thrown as an error, for the kit's own checks.
class TextError : public std::runtime_error {
 public:
  explicit TextError(const std::string& text) : std::runtime_error(text) {}
  std::string text() const { return what(); }
};

using LocalizationFunction = std::function<std::string(std::string_view key)>;

// Installs the app's lookup into its localisation tables; an empty function restores identity.
void setLocalizationFunction(LocalizationFunction function);
// The text from the app's tables, else the text itself.
std::string localized(std::string_view key);

// The text without leading and trailing characters that are not Unicode letters or digits. Bracket
// characters ()[]{}<> stop the trimming unless removingBrackets is set.
std::string trimmingNonAlphanumericSides(std::string_view text, bool removingBrackets = false);

// ASCII letters lower-cased; every other byte (UTF-8 sequences included) as it is.
constexpr char asciiLowercased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Whether two texts are equal once their ASCII letters are lower-cased: header names, attribute
// keys, protocol words.
constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLowercased(a[i]) != asciiLowercased(b[i])) return false;
  return true;
}

// Unicode-aware lower-casing of UTF-8 text.
std::string lowercased(std::string_view text);
std::string trimmingWhitespace(std::string_view text);

// The environment variable of that name, else the default.
std::string processInfoValue(const std::string& key, const std::string& orDefault);

// A text for the user describing an error.
std::string userLocalizedDescription(const std::exception& error);
std::string userLocalizedDescription(const std::exception_ptr& error);

}  // namespace baseworks
