// The short guide's strict Base64 and UTF-8 reading, and the short guide answer built from such
// texts. Any bytes encoded must decode back to themselves; any text decodes to nothing or to
// exactly three bytes per group less the padding; the answer reads or is refused, never crashes.
#include "baseworks/base64.hpp"
#include "baseworks/utf8.hpp"
#include "netlace/session.hpp"
#include "vantry/iptv/epg_programme.hpp"
#include "vantry/iptv/short_epg.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto back = baseworks::base64Decoded(baseworks::base64Encoded(input));
  if (!back || *back != input) fault("encoded bytes did not decode back to themselves");

  if (auto decoded = baseworks::base64Decoded(input)) {
    std::size_t padding = input.size() >= 1 && input.back() == '=' ? (input.size() >= 2 && input[input.size() - 2] == '=' ? 2 : 1) : 0;
    if (decoded->size() != input.size() / 4 * 3 - padding) fault("decoded length does not match the groups");
  }
  (void)baseworks::isValidUTF8(input);

  // The answer itself: the input as JSON, and an answer of the right shape carrying the input's two
  // halves in Base64, which must read back exactly when both halves are non-empty valid UTF-8.
  auto readAnswer = [](const std::string& body) -> std::optional<vantry::IPTVLiveStreamsEPG> {
    try {
      auto storage = boost::json::make_shared_resource<boost::json::monotonic_resource>();
      auto value = netlace::detail::parseBody(body, storage);
      if (const auto* object = value.if_object()) return vantry::IPTVLiveStreamsEPG(*object);
    } catch (const std::exception&) {
    }
    return std::nullopt;
  };
  (void)readAnswer(std::string(input));
  const std::string_view title = input.substr(0, size / 2), description = input.substr(size / 2);
  boost::json::object entry{{"title", baseworks::base64Encoded(title)},
                            {"description", baseworks::base64Encoded(description)},
                            {"start_timestamp", std::to_string(size)},
                            {"stop_timestamp", std::to_string(size * 60)},
                            {"channel_id", "c"}};
  auto guide = readAnswer(boost::json::serialize(boost::json::object{{"epg_listings", boost::json::array{entry}}}));
  const bool readable = !title.empty() && !description.empty() && baseworks::isValidUTF8(title) && baseworks::isValidUTF8(description);
  if (readable != guide.has_value()) fault("a well-formed short guide entry was refused, or a broken one read");
  if (guide && (guide->programmes.size() != 1 || guide->programmes[0].title != title ||
                guide->programmes[0].description != description))
    fault("the short guide texts did not read back as sent");
  return 0;
}
