// Channel names as providers send them, any bytes (invalid UTF-8 included): the parse never fails,
// always ends within the pattern limits, gives the same answer on the lazy path, and keeps the
// clean name and tokens valid UTF-8 when the name was.
#include "baseworks/utf8.hpp"
#include "vantry/iptv/channel_information.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  vantry::ChannelParsedInfo parsed = vantry::ChannelInformation::parseName(name);
  vantry::ChannelInformation lazy(name);
  if (!(lazy.parsedInfo() == parsed)) {
    std::fprintf(stderr, "the lazy parse differs from the direct one\n");
    std::abort();
  }
  if (baseworks::isValidUTF8(name)) {
    if (!baseworks::isValidUTF8(parsed.cleanName)) {
      std::fprintf(stderr, "a valid UTF-8 name gave an invalid clean name\n");
      std::abort();
    }
    for (const auto& token : parsed.tokens) {
      if (!baseworks::isValidUTF8(token)) {
        std::fprintf(stderr, "a valid UTF-8 name gave an invalid token\n");
        std::abort();
      }
    }
  }
  return 0;
}
