/*
 * Checks both Base64 functions against the RFC 4648 vectors in both directions, round-trips all
 * 256 byte values, and confirms that malformed text decodes to nothing.
 */
#include "baseworks/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using baseworks::base64Decoded;
using baseworks::base64Encoded;

TEST(Base64Test, MatchesRFC4648VectorsBothWays) {
  // The "\xff\xfe" case covers bytes above 0x7F and an output using '/'.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64Encoded(in), out) << in;
    EXPECT_EQ(base64Decoded(out), in) << out;
  }
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // 256 bytes is 85 full groups plus one byte, so this round trip also ends in two '=' characters.
  EXPECT_EQ(base64Decoded(base64Encoded(all)), all);
}

// The refused cases cover a short length, a space, data after '=', the URL alphabet "-_", a
// leading '=', a trailing newline and three padding characters.
TEST(Base64Test, DecodingIsStrict) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"TmFjaHJpY2h0ZW4=", "Nachrichten"}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"}, {"", ""},
      {"YQ", std::nullopt}, {"Y Q==", std::nullopt}, {"YQ=a", std::nullopt}, {"YQ-_", std::nullopt},
      {"=YQ=", std::nullopt}, {"YWJj\n", std::nullopt}, {"Y===", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64Decoded(c.text), c.bytes) << c.text;
}

}  // namespace
