/*
 * Encodes bytes as standard Base64 and decodes it back strictly. Encoding packs each three bytes
 * into a 24-bit value and splits it into four 6-bit indices into the alphabet, then pads a one- or
 * two-byte tail with '='. Decoding builds a reverse lookup table once. It refuses lengths that are
 * not a multiple of four and any character outside the alphabet. It reads trailing '=' as zero
 * bits in the last group and emits fewer bytes for it.
 */
#include "baseworks/base64.hpp"

#include <array>
#include <cstdint>

namespace baseworks {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64Encoded(std::string_view bytes) {
  std::string out;
  // Four characters per started group of three bytes, e.g. 5 bytes gives (7 / 3) * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Testing i + 2 < size rather than i < size - 2 avoids unsigned underflow when fewer than two
  // bytes are given.
  for (; i + 2 < bytes.size(); i += 3) {
    // Each byte goes through unsigned char before shifting so values of 0x80 and up are not
    // sign-extended into the upper bits.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // rest is 1 or 2 here; for "f" (0x66) v is 0x660000, giving indices 25 and 32, so "Zg==".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decoded(std::string_view text) {
  // Built once; -1 marks every byte outside the alphabet, '=' included.
  static constexpr auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  // Empty text passes this check and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Only trailing '=' count as padding; a '=' anywhere else looks up -1 and the decode fails.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::size_t at = i + k;
      // Padding positions shift in zero bits so the last group still fills 24 bits before bytes
      // are taken out.
      if (last && at >= text.size() - padding) {
        group <<= 6;
        continue;
      }
      int8_t v = table[static_cast<unsigned char>(text[at])];
      if (v < 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    // Two padding characters leave one real byte and one leaves two, e.g. "YWI=" yields "ab".
    if (!last || padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (!last || padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace baseworks
