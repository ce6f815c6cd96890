// The hand-written JSON must read back (through boost::json) as exactly what was written, whatever
// bytes a text holds and wherever they fall in the 8-byte blocks the escaper skips at once.
#include "cli/json_writer.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>
#include <mutex>
#include <string>

namespace cli {
namespace {

std::string jsonString(std::string_view text) {
  std::string out;
  appendJSONString(out, text);
  return out;
}

TEST(JSONWriter, StringsEscapeQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"\x01\x08\x0c\x1f", R"("\u0001\u0008\u000c\u001f")"},
      {"\x7f and / stay", "\"\x7f and / stay\""},
      {"Fran\xC3\xA7" "ais \xE6\x96\xB0\xE9\x97\xBB \xF0\x9F\x93\xBA", "\"Fran\xC3\xA7" "ais \xE6\x96\xB0\xE9\x97\xBB \xF0\x9F\x93\xBA\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonString(c.text), c.json) << c.json;
    EXPECT_EQ(boost::json::parse(c.json).as_string(), c.text) << c.json;
  }
}

// The serializer's form differs from the writer's own only in "\b" and "\f"; every byte value
// otherwise comes out as boost::json writes it, two of them in a row too.
TEST(JSONWriter, SerializedStringsAreWhatBoostJSONWrites) {
  for (int c = 0; c < 256; ++c) {
    for (const std::string& text : {std::string(1, static_cast<char>(c)), "ab" + std::string(2, static_cast<char>(c)) + "cd"}) {
      std::string serialized;
      appendSerializedJSONString(serialized, text);
      ASSERT_EQ(serialized, boost::json::serialize(boost::json::value(text))) << "byte " << c;
    }
  }
  std::string out;
  appendSerializedJSONString(out, "\b\f\x01");
  out += ' ';
  appendJSONString(out, "\b\f\x01");
  out += ' ';
  appendSerializedJSONOptionalString(out, std::nullopt);
  EXPECT_EQ(out, R"("\b\f\u0001" "\u0008\u000c\u0001" null)");
}

// Every byte that needs escaping, at every place in texts around the block size, reads back intact
// (a fault in the block test would let one through raw, or drop or repeat the bytes around it).
TEST(JSONWriter, EveryEscapedByteAtEveryPlaceReadsBack) {
  std::string special;
  for (int c = 0; c < 0x20; ++c) special += static_cast<char>(c);
  special += "\"\\";
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char c : special) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        text[at] = c;
        text += "\xC3\xA9";  // and a character of two bytes across the next block
        const std::string json = jsonString(text);
        ASSERT_EQ(boost::json::parse(json).as_string(), text) << "length " << length << ", byte " << int(c) << " at " << at;
        std::string serialized;
        appendSerializedJSONString(serialized, text);
        ASSERT_EQ(serialized, boost::json::serialize(boost::json::value(text)))
            << "length " << length << ", byte " << int(c) << " at " << at;
      }
    }
  }
}

TEST(JSONWriter, NumbersAndAbsentValues) {
  const struct {
    double value;
    const char* json;
  } cases[] = {
      {0, "0"}, {-1, "-1"}, {-0.0, "0"}, {1234567, "1234567"}, {8.9e15, "8900000000000000"}, {2.5, "2.5E0"},
      {-1.5, "-1.5E0"}, {1e20, "1E20"}, {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendJSONNumber(out, c.value);
    EXPECT_EQ(out, c.json) << c.value;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(boost::json::parse(out).to_number<double>(), c.value) << out;
    }
  }
  // As boost::json writes a number read back from a tree: whole ones as integers, the others
  // (not finite ones too) as its doubles.
  for (double value : {0.0, -0.0, -1.0, 8.9e15, 9e15, 2.5, -1.5, 1e20, 1e-7, 1706745600.5, std::nan(""),
                       std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    std::string serialized;
    appendSerializedJSONNumber(serialized, value);
    const bool whole = std::trunc(value) == value && std::fabs(value) < 9e15;
    EXPECT_EQ(serialized, whole ? boost::json::serialize(boost::json::value(static_cast<std::int64_t>(value)))
                                : boost::json::serialize(boost::json::value(value)))
        << value;
  }
  std::string out;
  appendJSONInteger(out, std::numeric_limits<std::int64_t>::min());
  out += ',';
  appendJSONOptionalString(out, std::optional<std::string>());
  out += ',';
  appendJSONOptionalString(out, std::optional<std::string>("x"));
  EXPECT_EQ(out, "-9223372036854775808,null,\"x\"");
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A FILE that records each write it makes (pieces are written on the output's own thread).
class RecordingFile {
 public:
  RecordingFile() {
    cookie_io_functions_t io{nullptr, &RecordingFile::record, nullptr, nullptr};
    file_.reset(fopencookie(this, "w", io));
    if (file_) std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // each fwrite reaches record() whole
  }
  std::FILE* get() const { return file_.get(); }
  std::vector<std::string> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::string text() {
    std::string all;
    for (const auto& w : writes()) all += w;
    return all;
  }

 private:
  static ssize_t record(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<RecordingFile*>(cookie);
    std::lock_guard lock(self->mutex_);
    self->writes_.emplace_back(data, size);
    return static_cast<ssize_t>(size);
  }
  std::mutex mutex_;
  std::vector<std::string> writes_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

// Lines are held until a piece is full, then written whole and in order; flush() writes the rest.
TEST(JSONWriter, LinesAreWrittenInWholePieces) {
  RecordingFile file;
  ASSERT_TRUE(file.get());
  std::string expected;
  {
    LineOutput output(file.get(), 64);
    for (int i = 0; i < 3; ++i) {
      appendJSONInteger(output.buffer(), i);
      output.endLine();
    }
    EXPECT_EQ(file.text(), "") << "nothing is written per line";
    for (int i = 3; i < 400; ++i) {
      appendJSONString(output.buffer(), "line " + std::to_string(i));
      output.endLine();
    }
    output.flush();
    for (int i = 0; i < 3; ++i) expected += std::to_string(i) + "\n";
    for (int i = 3; i < 400; ++i) expected += "\"line " + std::to_string(i) + "\"\n";
    EXPECT_EQ(file.text(), expected);
    const auto writes = file.writes();
    EXPECT_GT(writes.size(), 50u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
      ASSERT_EQ(writes[i].back(), '\n') << "a piece ends at a line's end";
      if (i + 1 < writes.size()) {
        EXPECT_GE(writes[i].size(), 64u) << "only the last piece is short";
      }
    }
    output.buffer() += "last";
    output.endLine();
  }
  EXPECT_EQ(file.text(), expected + "last\n") << "what is left is written at the end";
}

TEST(JSONWriter, AFailedWriteIsReported) {
  std::unique_ptr<std::FILE, FileCloser> readOnly(std::fopen("/dev/null", "r"));
  ASSERT_TRUE(readOnly);
  LineOutput output(readOnly.get(), 16);
  output.buffer() += "{\"a\":1}";
  output.endLine();
  try {
    output.flush();
    FAIL() << "a write to a read-only file must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write the output"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace cli
