#include "netlace/gzip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

std::string gzipped(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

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
  const std::string members = gzipped(text.substr(0, 1000)) + gzipped(text.substr(1000));  // as `cat a.gz b.gz`
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    EXPECT_EQ(decoded(text, piece), text) << piece;
    EXPECT_EQ(decoded(gzipped(text), piece), text) << piece;
    EXPECT_EQ(decoded(members, piece), text) << piece;
  }
  EXPECT_EQ(decoded("x", 1), "x");  // a lone first byte is handed on at the end
  EXPECT_EQ(decoded("", 1), "");
}

TEST(MaybeGzipStreamTest, CorruptAndTruncatedGzipAreErrors) {
  const std::string good = gzipped(std::string(100000, 'a') + "end");
  std::string corrupt = good;
  corrupt[good.size() / 2] ^= 0x55;
  corrupt[good.size() / 2 + 1] ^= 0x55;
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
