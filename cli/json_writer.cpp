#include "cli/json_writer.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cli {

namespace {

// For each byte, the character written after the backslash that escapes it, or 0 when the byte is
// written as it is. 'u' stands for "\u00xx".
struct EscapeTable {
  char after[256] = {};
  constexpr explicit EscapeTable(bool shortBackspaceAndFormFeed) {
    for (int c = 0; c < 0x20; ++c) after[c] = 'u';
    after[static_cast<unsigned char>('"')] = '"';
    after[static_cast<unsigned char>('\\')] = '\\';
    after[static_cast<unsigned char>('\n')] = 'n';
    after[static_cast<unsigned char>('\r')] = 'r';
    after[static_cast<unsigned char>('\t')] = 't';
    if (shortBackspaceAndFormFeed) {
      after[0x08] = 'b';
      after[0x0C] = 'f';
    }
  }
};
constexpr EscapeTable hexEscapes(false);         // what this writer has always written
constexpr EscapeTable serializerEscapes(true);  // what boost::json::serialize writes

#if defined(__SSE2__)
// Bits set for the bytes of 16 that need an escape (below 0x20, '"' or '\\').
inline unsigned escapeMask(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, quote), backslash)));
}
#endif

// Whether any of 8 bytes needs escaping, all at once.
inline bool blockNeedsEscape(const char* p) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return ((w - ones * 0x20) & ~w & highs) | zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\'));
}

// The first byte of [p, end) that needs an escape, or end. `begin` is where the text starts: a
// last block may reach back over bytes already looked at instead of going byte by byte.
inline const char* firstToEscape(const char* begin, const char* p, const char* end) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16)
    if (unsigned mask = escapeMask(p)) return p + __builtin_ctz(mask);
  if (p == end) return end;
  if (end - begin >= 16) {
    // The last 16 bytes of the text, without those before p.
    const char* last = end - 16;
    const unsigned mask = escapeMask(last) >> (p - last);
    return mask ? p + __builtin_ctz(mask) : end;
  }
#endif
  for (; end - p >= 8; p += 8)
    if (blockNeedsEscape(p)) break;
  while (p < end && !hexEscapes.after[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

void appendQuoted(std::string& out, std::string_view text, const EscapeTable& table) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* hit = firstToEscape(begin, begin, end);
  if (hit == end) {
    // Most texts need no escape: one copy with its quotes.
    const std::size_t at = out.size();
    out.resize(at + text.size() + 2);
    char* to = out.data() + at;
    to[0] = '"';
    std::memcpy(to + 1, begin, text.size());
    to[text.size() + 1] = '"';
    return;
  }
  out.reserve(out.size() + text.size() + 16);
  out += '"';
  const char* p = begin;
  for (;;) {
    out.append(p, static_cast<std::size_t>(hit - p));
    if (hit == end) break;
    const unsigned char c = static_cast<unsigned char>(*hit);
    const char after = table.after[c];
    if (after == 'u') {
      static constexpr char hex[] = "0123456789abcdef";
      const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(escaped, sizeof escaped);
    } else {
      const char escaped[2] = {'\\', after};
      out.append(escaped, sizeof escaped);
    }
    p = hit + 1;
    hit = firstToEscape(begin, p, end);
  }
  out += '"';
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text) { appendQuoted(out, text, hexEscapes); }

void appendSerializedJSONString(std::string& out, std::string_view text) { appendQuoted(out, text, serializerEscapes); }

void appendSerializedJSONOptionalString(std::string& out, const std::optional<std::string>& text) {
  if (text) appendSerializedJSONString(out, *text);
  else out += "null";
}

void appendSerializedJSONNumber(std::string& out, double value) {
  if (std::trunc(value) == value && std::fabs(value) < 9e15) appendJSONInteger(out, static_cast<std::int64_t>(value));
  else out += boost::json::serialize(boost::json::value(value));
}

void appendJSONOptionalString(std::string& out, const std::optional<std::string>& text) {
  if (text) appendJSONString(out, *text);
  else out += "null";
}

void appendJSONInteger(std::string& out, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

void appendJSONNumber(std::string& out, double value) {
  if (std::trunc(value) == value && std::fabs(value) < 9e15) {
    appendJSONInteger(out, static_cast<std::int64_t>(value));
  } else if (std::isfinite(value)) {
    out += boost::json::serialize(boost::json::value(value));
  } else {
    out += "null";
  }
}

void throwWriteError(int error) {
  throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(error));
}

struct LineOutput::Writer {
  static constexpr std::size_t maxWaiting = 3;

  std::FILE* file;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> waiting;  // pieces to write, in order
  std::vector<std::string> spare;   // written pieces, their room kept for the next ones
  bool busy = false;                // a piece is being written
  bool stopping = false;
  int error = 0;  // errno of the first failed write; later pieces are dropped
  std::thread thread;

  explicit Writer(std::FILE* f) : file(f), thread([this] { run(); }) {}
  ~Writer() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    thread.join();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !waiting.empty() || stopping; });
      if (waiting.empty()) return;
      std::string piece = std::move(waiting.front());
      waiting.pop_front();
      busy = true;
      const bool failed = error != 0;
      lock.unlock();
      int writeError = 0;
      if (!failed && std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) writeError = errno ? errno : EIO;
      piece.clear();
      lock.lock();
      if (writeError && !error) error = writeError;
      spare.push_back(std::move(piece));
      busy = false;
      changed.notify_all();
    }
  }

  // Takes a full piece and gives back an empty buffer (with room, when one was written before).
  std::string hand(std::string&& piece) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting.size() < maxWaiting; });
    waiting.push_back(std::move(piece));
    changed.notify_all();
    if (spare.empty()) return {};
    std::string buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
  }

  int drain() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting.empty() && !busy; });
    return error;
  }
};

LineOutput::LineOutput(std::FILE* file, std::size_t pieceBytes) : file_(file), pieceBytes_(pieceBytes) {
  // One line past the piece size fits without a second allocation.
  buffer_.reserve(pieceBytes_ + pieceBytes_ / 4);
}

LineOutput::~LineOutput() {
  write();
  drain();
  writer_.reset();
  std::fflush(file_);
}

void LineOutput::write() {
  if (buffer_.empty()) return;
  if (buffer_.size() >= pieceBytes_) {
    // A full piece: written on the writer's thread while the next one is made.
    if (!writer_) writer_ = std::make_unique<Writer>(file_);
    buffer_ = writer_->hand(std::move(buffer_));
    if (buffer_.capacity() < pieceBytes_) buffer_.reserve(pieceBytes_ + pieceBytes_ / 4);
    return;
  }
  // The rest at flush(): after what the writer holds, on this thread.
  drain();
  if (!error_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) error_ = errno ? errno : EIO;
  buffer_.clear();
}

void LineOutput::drain() {
  if (!writer_) return;
  if (int error = writer_->drain(); error && !error_) error_ = error;
}

void LineOutput::flush() {
  write();
  drain();
  if (std::fflush(file_) != 0 && !error_) error_ = errno ? errno : EIO;
  if (error_) throwWriteError(error_);
}

void writePieces(const std::vector<std::string>& pieces, std::FILE* file) {
  for (const auto& piece : pieces)
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) throwWriteError(errno ? errno : EIO);
  if (std::fflush(file) != 0) throwWriteError(errno ? errno : EIO);
}

}  // namespace cli
