#pragma once
// JSON written by hand into one large buffer and handed to a FILE in big pieces, for commands that
// print hundreds of thousands of objects: there a document tree per line costs more than the data.
// The appenders write what boost::json would read back to the same values; callers write the
// punctuation ('{', ':', ',') themselves.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// `text` as a JSON string: '"', '\\' and control characters escaped ("\n", "\r", "\t", else
// "\u00xx"); every other byte as given (the text is expected to be UTF-8 already).
void appendJSONString(std::string& out, std::string_view text);
// The string, or null.
void appendJSONOptionalString(std::string& out, const std::optional<std::string>& text);
void appendJSONInteger(std::string& out, std::int64_t value);
// A whole number below 9e15 without a fraction, another finite one as boost::json writes it, and
// null for one that is not finite (JSON has no NaN or infinity).
void appendJSONNumber(std::string& out, double value);

// The same texts and numbers byte for byte as boost::json::serialize writes them, for output that
// was first written through a document tree: a string also gets the short escapes "\b" and "\f"
// (other control characters "\u00xx", lower-case; '/', DEL and bytes above 0x7F as given), and a
// number that is not whole, or not finite, is left to boost::json.
void appendSerializedJSONString(std::string& out, std::string_view text);
void appendSerializedJSONOptionalString(std::string& out, const std::optional<std::string>& text);
// A whole number below 9e15 as an integer, another one as boost::json writes a double.
void appendSerializedJSONNumber(std::string& out, double value);

// Lines (of JSON or text) gathered in memory and written once a large piece is ready; no flush per
// line. From the first full piece on, pieces are written by a thread of their own (at most three
// wait), so that the system's write of one piece overlaps the making of the next on a second core.
// Nothing else may write to the file between the first line and flush().
class LineOutput {
 public:
  explicit LineOutput(std::FILE* file = stdout, std::size_t pieceBytes = std::size_t{1} << 20);
  ~LineOutput();  // writes what is left (errors then go unreported: call flush() to see them)
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  // Where the current line is written.
  std::string& buffer() { return buffer_; }
  // Ends the line; writes the buffer when it holds a piece.
  void endLine() {
    buffer_ += '\n';
    if (buffer_.size() >= pieceBytes_) write();
  }
  // Writes everything and flushes the file. Throws std::runtime_error when the file refuses it.
  void flush();

 private:
  struct Writer;
  void write();
  void drain();  // waits until every piece handed over is written

  std::FILE* file_;
  std::size_t pieceBytes_;
  std::string buffer_;
  int error_ = 0;  // errno of the first failed write (of this thread's writes)
  std::unique_ptr<Writer> writer_;
};

// Each item as one line of standard output, written by `append(buffer, item)`.
template <class Items, class Append>
void printLines(const Items& items, Append append) {
  LineOutput output;
  for (const auto& item : items) {
    append(output.buffer(), item);
    output.endLine();
  }
  output.flush();
}

// Throws std::runtime_error naming the output and `error` (an errno value).
[[noreturn]] void throwWriteError(int error);

// Writes pieces of whole lines made beforehand and flushes the file. Throws std::runtime_error when
// the file refuses them.
void writePieces(const std::vector<std::string>& pieces, std::FILE* file = stdout);

}  // namespace cli
