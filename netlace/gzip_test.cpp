/*
 * Checks MaybeGzipStream in both inflation modes. Plain, single-member and concatenated gzip
 * input, fed in pieces of several sizes, must give back the same text. Corrupt and truncated data
 * must raise the matching error kind. Background inflation must deliver all output before a fault,
 * and only on the caller's thread. A reader that throws must be able to abandon the stream without
 * the destructor hanging.
 */
#include "netlace/gzip.hpp"

#include "testing/gzip.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Inflation = netlace::MaybeGzipStream::Inflation;

// Writes the input in pieces of `piece` bytes (the last may be shorter), then calls finish() and
// returns everything handed on.
std::string decoded(const std::string& input, std::size_t piece, Inflation inflation = Inflation::onCaller) {
  std::string out;
  netlace::MaybeGzipStream stream([&](std::string_view s) { out.append(s); }, inflation);
  for (std::size_t at = 0; at < input.size(); at += piece) stream.write(std::string_view(input).substr(at, piece));
  stream.finish();
  return out;
}

TEST(MaybeGzipStreamTest, PlainAndGzipInAnyPiecesGiveTheSameText) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string members = testing_support::gzipped(text.substr(0, 1000)) + testing_support::gzipped(text.substr(1000));  // as `cat a.gz b.gz`
  for (auto inflation : {Inflation::onCaller, Inflation::background}) {
    // One-byte pieces exercise the wait for both magic bytes and members that split across writes.
    // 1 MiB pieces pass the whole input in one write.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
      EXPECT_EQ(decoded(text, piece, inflation), text) << piece;
      EXPECT_EQ(decoded(testing_support::gzipped(text), piece, inflation), text) << piece;
      EXPECT_EQ(decoded(members, piece, inflation), text) << piece;
    }
    EXPECT_EQ(decoded("x", 1, inflation), "x");  // a lone first byte is handed on at the end
    // With nothing pending, finish() on an undecided stream hands on nothing.
    EXPECT_EQ(decoded("", 1, inflation), "");
  }
}

TEST(MaybeGzipStreamTest, CorruptAndTruncatedGzipAreErrors) {
  const std::string good = testing_support::gzipped(std::string(100000, 'a') + "end");
  std::string corrupt = good;
  corrupt[good.size() - 8] ^= 0x55;  // the CRC-32 of the trailer no longer matches the data
  for (auto inflation : {Inflation::onCaller, Inflation::background}) {
    try {
      decoded(corrupt, 4096, inflation);
      ADD_FAILURE() << "corrupt data read";
    } catch (const netlace::GzipDataError& e) {
      EXPECT_EQ(e.kind(), netlace::GzipDataError::Kind::corrupt);
    }
    try {
      // Dropping the last 10 bytes removes the 8-byte trailer and part of the deflate data, so the
      // member never ends and finish() reports it as truncated.
      decoded(good.substr(0, good.size() - 10), 4096, inflation);
      ADD_FAILURE() << "truncated data read";
    } catch (const netlace::GzipDataError& e) {
      EXPECT_EQ(e.kind(), netlace::GzipDataError::Kind::truncated);
    }
  }
}

TEST(MaybeGzipStreamTest, BackgroundInflationHandsEverythingBeforeAFaultOnTheCallersThread) {
  std::string text;
  // About 2 MB of text, well beyond the four pieces of 256 KiB the queue holds, so the worker
  // blocks and runs alongside the writes.
  for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + "\n";
  std::string corrupt = testing_support::gzipped(text);
  corrupt[corrupt.size() - 8] ^= 0x55;  // the trailer's CRC-32: every byte inflates, then the fault
  std::string out;
  const auto caller = std::this_thread::get_id();
  bool otherThread = false;
  {
    netlace::MaybeGzipStream stream(
        [&](std::string_view s) {
          otherThread |= std::this_thread::get_id() != caller;
          out.append(s);
        },
        Inflation::background);
    EXPECT_THROW(
        {
          for (std::size_t at = 0; at < corrupt.size(); at += 1000) stream.write(std::string_view(corrupt).substr(at, 1000));
          stream.finish();
        },
        netlace::GzipDataError);
  }
  EXPECT_FALSE(otherThread);
  // All of the text arrives, because the trailer check fails only after the last data has
  // inflated.
  EXPECT_EQ(out, text);
}

TEST(MaybeGzipStreamTest, AReaderThatGivesUpStopsTheBackgroundInflation) {
  // 50 MiB of one repeated byte compresses to little input but inflates far past what the reader
  // takes. The worker is thus left waiting on its full piece queue when the reader throws.
  std::string text(50u << 20, 'x');
  const std::string gz = testing_support::gzipped(text);
  std::size_t received = 0;
  netlace::MaybeGzipStream stream(
      [&](std::string_view s) {
        received += s.size();
        // The exception leaves write() through handOnInflated() and skips finish(), so the
        // destructor must stop the worker.
        if (received > (1u << 20)) throw std::runtime_error("enough");
      },
      Inflation::background);
  try {
    for (std::size_t at = 0; at < gz.size(); at += 4096) stream.write(std::string_view(gz).substr(at, 4096));
    stream.finish();
    ADD_FAILURE() << "the reader's exception was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "enough");
  }
  // Leaving the scope joins the worker, which must not wait for the reader any more.
}

}  // namespace
