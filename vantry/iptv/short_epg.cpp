#include "vantry/iptv/short_epg.hpp"

#include "baseworks/construct.hpp"

#include <array>

namespace vantry {

using namespace baseworks;

// Hand-written: no packaged decoder here is strict about the alphabet and the padding.
std::optional<std::string> decodedBase64(std::string_view text) {
  static constexpr auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::size_t at = i + k;
      if (last && at >= text.size() - padding) {
        group <<= 6;
        continue;
      }
      int8_t v = table[static_cast<unsigned char>(text[at])];
      if (v < 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    if (!last || padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (!last || padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

bool isValidUTF8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

namespace {

// A non-empty JSON text holding Base64 of UTF-8 text; absent otherwise.
std::optional<std::string> base64String(const JSONDictionary& json, std::string_view key) {
  auto encoded = nonEmptyString(json, key);
  if (!encoded) return std::nullopt;
  auto bytes = decodedBase64(*encoded);
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

IPTVLiveStreamChannelEPGProgramme::IPTVLiveStreamChannelEPGProgramme(const JSONDictionary& json)
    : title(required(base64String(json, "title"), "title")),
      channel(),
      description(required(base64String(json, "description"), "description")),
      startDate(required(dateFromSecondsSince1970(json, "start_timestamp"), "start_timestamp")),
      stopDate(required(dateFromSecondsSince1970(json, "stop_timestamp"), "stop_timestamp")) {
  channel = required(nonEmptyString(json, "channel_id"), "channel_id");
}

IPTVLiveStreamsEPG::IPTVLiveStreamsEPG(const JSONDictionary& json)
    : programmes(modelsThrowing<IPTVLiveStreamChannelEPGProgramme>(required(array(json, "epg_listings"), "epg_listings"))) {}

}  // namespace vantry
