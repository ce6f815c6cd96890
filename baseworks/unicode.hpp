#pragma once
// Code points of UTF-8 text and their Unicode properties, on ICU's decoder and tables.

#include <cstddef>
#include <string_view>

namespace baseworks {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes, at least 1
};

// The code point that starts at byte `at` (at < text.size()). An ill-formed sequence reads as
// U+FFFD over its maximal subpart, so a walk over any bytes always moves on.
CodePoint codePointAt(std::string_view text, std::size_t at) noexcept;
// The code point that ends just before byte `end` (0 < end <= text.size()), read the same way.
CodePoint codePointBefore(std::string_view text, std::size_t end) noexcept;

// Unicode White_Space: the space separators (Zs), the line and paragraph separators, and tab, line
// feed, vertical tab, form feed, carriage return and next line.
bool isWhiteSpace(char32_t c) noexcept;
// Horizontal white space: tab and the space separators (Zs).
bool isBlank(char32_t c) noexcept;
// Letters, combining marks and numbers (general categories L, M and N).
bool isLetterMarkOrNumber(char32_t c) noexcept;

}  // namespace baseworks
