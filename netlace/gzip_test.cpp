#include "netlace/gzip.hpp"

#include "testing/gzip.hpp"

#include <gtest/gtest.h>

namespace {

std::string decoded(const std::string& input, std::size_t piece) {
  std::string out;
  netlace::MaybeGzipStream stream([&](std::string_view s) { out.append(s); });
  for (std::size_t at = 0; at < input.size(); at += piece) stream.write(std::string_view(input).substr(at, piece));
  stream.finish();
  return out;
}

TEST(MaybeGzipStreamTest, PlainAndGzipInAnyPiecesGiveTheSameText) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string members = testing_support::gzipped(text.substr(0, 1000)) + testing_support::gzipped(text.substr(1000));  // as `cat a.gz b.gz`
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    EXPECT_EQ(decoded(text, piece), text) << piece;
    EXPECT_EQ(decoded(testing_support::gzipped(text), piece), text) << piece;
    EXPECT_EQ(decoded(members, piece), text) << piece;
  }
  EXPECT_EQ(decoded("x", 1), "x");  // a lone first byte is handed on at the end
  EXPECT_EQ(decoded("", 1), "");
}

TEST(MaybeGzipStreamTest, CorruptAndTruncatedGzipAreErrors) {
  const std::string good = testing_support::gzipped(std::string(100000, 'a') + "end");
  std::string corrupt = good;
  corrupt[good.size() - 8] ^= 0x55;  // the CRC-32 of the trailer no longer matches the data
  try {
    decoded(corrupt, 4096);
    FAIL() << "corrupt data read";
  } catch (const netlace::GzipDataError& e) {
    EXPECT_EQ(e.kind(), netlace::GzipDataError::Kind::corrupt);
  }
  try {
    decoded(good.substr(0, good.size() - 10), 4096);
    FAIL() << "truncated data read";
  } catch (const netlace::GzipDataError& e) {
    EXPECT_EQ(e.kind(), netlace::GzipDataError::Kind::truncated);
  }
}

}  // namespace
