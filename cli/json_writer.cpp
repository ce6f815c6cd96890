#include "cli/json_writer.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace cli {

namespace {

constexpr bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether any of 8 bytes needs escaping, all at once: most texts need none.
bool blockNeedsEscape(const char* p) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return ((w - ones * 0x20) & ~w & highs) | zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\'));
}

void appendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(escaped, sizeof escaped);
    }
  }
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (end - p >= 8 && !blockNeedsEscape(p)) p += 8;
  while (p < end && !needsEscape(static_cast<unsigned char>(*p))) ++p;
  if (p == end) {
    // Most texts need no escape: one copy with its quotes.
    const std::size_t at = out.size();
    out.resize(at + text.size() + 2);
    char* to = out.data() + at;
    to[0] = '"';
    std::memcpy(to + 1, text.data(), text.size());
    to[text.size() + 1] = '"';
    return;
  }
  out += '"';
  out.append(text.data(), static_cast<std::size_t>(p - text.data()));
  while (p < end) {
    const char* const run = p;
    while (end - p >= 8 && !blockNeedsEscape(p)) p += 8;
    while (p < end && !needsEscape(static_cast<unsigned char>(*p))) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    appendEscape(out, static_cast<unsigned char>(*p++));
  }
  out += '"';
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

LineOutput::LineOutput(std::FILE* file, std::size_t pieceBytes) : file_(file), pieceBytes_(pieceBytes) {
  // One line past the piece size fits without a second allocation.
  buffer_.reserve(pieceBytes_ + pieceBytes_ / 4);
}

LineOutput::~LineOutput() {
  write();
  std::fflush(file_);
}

void LineOutput::write() {
  if (buffer_.empty()) return;
  if (!error_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) error_ = errno ? errno : EIO;
  buffer_.clear();
}

void LineOutput::flush() {
  write();
  if (std::fflush(file_) != 0 && !error_) error_ = errno ? errno : EIO;
  if (error_) throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(error_));
}

}  // namespace cli
