/*
 * Decodes one UTF-8 code point forwards or backwards with ICU's U8_NEXT_OR_FFFD and
 * U8_PREV_OR_FFFD, reads ill-formed bytes as U+FFFD with a length of at least one, and answers
 * three property questions from ICU's character tables.
 */
#include "baseworks/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace baseworks {

// A sequence is at most four bytes, so ICU only ever sees that window (its offsets are 32-bit).

CodePoint codePointAt(std::string_view text, std::size_t at) noexcept {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + at);
  // Needs at < text.size(), else the subtraction wraps. For "€x" at 0 the window is min(4, 4) = 4,
  // and the macro stops at i = 3.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
  int32_t i = 0;
  UChar32 c;
  U8_NEXT_OR_FFFD(s, i, length, c);
  return {static_cast<char32_t>(c), static_cast<std::size_t>(i)};
}

CodePoint codePointBefore(std::string_view text, std::size_t end) noexcept {
  // Needs end > 0. For "é" with end 2 the window is 2, i steps back from 2 to 0, and the length is
  // 2 - 0 = 2.
  const std::size_t window = std::min<std::size_t>(end, 4);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + end - window);
  auto i = static_cast<int32_t>(window);
  UChar32 c;
  U8_PREV_OR_FFFD(s, 0, i, c);
  return {static_cast<char32_t>(c), window - static_cast<std::size_t>(i)};
}

bool isWhiteSpace(char32_t c) noexcept { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool isBlank(char32_t c) noexcept { return u_isblank(static_cast<UChar32>(c)); }

bool isLetterMarkOrNumber(char32_t c) noexcept {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace baseworks
