/*
 * Implements the text helpers over ICU: a process-wide localisation function behind a shared
 * mutex, trims that walk UTF-8 code points in from each end, root-locale lower-casing, an
 * environment lookup, and error descriptions passed through localized().
 */
#include "baseworks/text.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace baseworks {

namespace {

std::shared_mutex& localizationMutex() {
  static std::shared_mutex m;
  return m;
}
LocalizationFunction& localizationFunction() {
  static LocalizationFunction f;
  return f;
}

// U_GET_GC_MASK yields a one-bit mask for the code point's general category, so the AND tests
// membership in any of the three category groups.
bool isAlphanumeric(UChar32 c) {
  // Letters, combining marks and numbers, as a letters-and-digits character set usually means.
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isBracket(UChar32 c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

}  // namespace

void setLocalizationFunction(LocalizationFunction function) {
  std::unique_lock lock(localizationMutex());
  localizationFunction() = std::move(function);
}

std::string localized(std::string_view key) {
  // The app's function runs outside the lock: it may install another one or call localized() itself.
  LocalizationFunction f;
  {
    std::shared_lock lock(localizationMutex());
    // Taking a copy means a replacement installed meanwhile cannot destroy the function while it
    // runs; an empty copy returns the key unchanged.
    f = localizationFunction();
  }
  if (f) return f(key);
  return std::string(key);
}

std::string trimmingNonAlphanumericSides(std::string_view text, bool removingBrackets) {
  // U8_NEXT and U8_PREV give a negative code point for ill-formed bytes, so c >= 0 makes broken
  // UTF-8 at the sides always trimmed: "\xff\xfe" "abc" "\xc3" gives "abc".
  auto keeps = [&](UChar32 c) { return c >= 0 && (isAlphanumeric(c) || (!removingBrackets && isBracket(c))); };
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());

  int32_t begin = 0;
  while (begin < length) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (keeps(c)) break;
    begin = i;
  }
  int32_t end = length;
  // Walking back is bounded by begin, so the scans never cross; for "|FR| TF1 ::" begin stops at
  // F, end just after 1, and the inner "|" stays.
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(s, begin, i, c);
    if (keeps(c)) break;
    end = i;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string lowercased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string trimmingWhitespace(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // Unlike the alphanumeric trim, an ill-formed sequence stops the trimming here and is kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(s, begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string processInfoValue(const std::string& key, const std::string& orDefault) {
  // A variable that is set but empty yields an empty string, not the default.
  const char* v = std::getenv(key.c_str());
  return v ? std::string(v) : orDefault;
}

std::string userLocalizedDescription(const std::exception& error) { return localized(error.what()); }

std::string userLocalizedDescription(const std::exception_ptr& error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return userLocalizedDescription(e);
  } catch (...) {
    return localized("An unknown error occurred.");
  }
}

}  // namespace baseworks
