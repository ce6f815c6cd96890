/*
 * Table-driven tests: each case pairs an input with its expected answer, and a failure prints the
 * text, or the code point in hex, beside it.
 */
#include "baseworks/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace baseworks;

TEST(UnicodeTest, DecodesCodePointsAndReadsIllFormedBytesAsReplacement) {
  struct Case {
    std::string text;
    char32_t value;
    std::size_t length;
  };
  // The ill-formed cases give the length of the maximal subpart. A lead byte that is never valid
  // (0xC0) stops after one byte, and so does a second byte outside its lead's range (0xED 0xA0,
  // 0xF4 0x90). A good lead and second byte cut by the end make two.
  const Case cases[] = {
      {"A", U'A', 1},
      {"é", 0xE9, 2},
      {"€x", 0x20AC, 3},
      {"😀", 0x1F600, 4},
      {"\x80", 0xFFFD, 1},                // stray continuation byte
      {"\xC3", 0xFFFD, 1},                // cut at the end
      {"\xE2\x82", 0xFFFD, 2},            // cut after a good second byte
      {"\xC2 ", 0xFFFD, 1},               // a lead byte before a blank is not a space
      {"\xC0\x80", 0xFFFD, 1},            // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},        // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},    // past U+10FFFF
  };
  for (const auto& c : cases) {
    CodePoint cp = codePointAt(c.text, 0);
    EXPECT_EQ(cp.value, c.value) << c.text;
    EXPECT_EQ(cp.length, c.length) << c.text;
  }

  // Forwards and backwards over mixed text, every byte accounted for once.
  const std::string mixed = "a\xE2\x82" "é\xFF😀";
  // In mixed, 0xE2 0x82 is cut by the lead byte of é and reads as one U+FFFD of two bytes, and
  // 0xFF reads as one of one byte. Both walks must find the same five code points.
  std::vector<char32_t> forwards, backwards;
  for (std::size_t i = 0; i < mixed.size();) {
    CodePoint cp = codePointAt(mixed, i);
    forwards.push_back(cp.value);
    i += cp.length;
  }
  for (std::size_t end = mixed.size(); end > 0;) {
    CodePoint cp = codePointBefore(mixed, end);
    // Inserting at the front puts the backward walk in text order, so it compares directly with
    // forwards.
    backwards.insert(backwards.begin(), cp.value);
    end -= cp.length;
  }
  EXPECT_EQ(forwards, (std::vector<char32_t>{U'a', 0xFFFD, 0xE9, 0xFFFD, 0x1F600}));
  EXPECT_EQ(backwards, forwards);
}

TEST(UnicodeTest, WhiteSpaceAndBlanks) {
  struct Case {
    char32_t c;
    bool whiteSpace;
    bool blank;
  };
  // Next line, line feed, vertical tab and U+2028 are white space but not blank; U+180E, U+200B
  // and U+FEFF are neither.
  const Case cases[] = {
      {U' ', true, true},     {U'\t', true, true},     {U'\n', true, false},   {0x0B, true, false},
      {0x85, true, false},    {0xA0, true, true},      {0x1680, true, true},   {0x2007, true, true},
      {0x2028, true, false},  {0x3000, true, true},    {0x180E, false, false}, {0x200B, false, false},
      {0xFEFF, false, false}, {U'a', false, false},    {0xFFFD, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isWhiteSpace(c.c), c.whiteSpace) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(isBlank(c.c), c.blank) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(UnicodeTest, LettersMarksAndNumbers) {
  struct Case {
    char32_t c;
    bool expected;
  };
  const Case cases[] = {
      {U'a', true},    {U'Z', true},    {U'7', true},     {0xE9, true},    {0x416, true},  // é, Ж
      {0x301, true},   {0x20DD, true},  {0x663, true},    {0x216B, true},  {0x2155, true},  // marks, numbers
      {0x5B57, true},  {U'_', false},   {U' ', false},    {U'(', false},   {U'|', false},
      {0xA0, false},   {0x2B50, false}, {0x1F1E9, false}, {0x200D, false}, {0xFFFD, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isLetterMarkOrNumber(c.c), c.expected) << std::hex << static_cast<unsigned>(c.c);
}
