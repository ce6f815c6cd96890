#pragma once
// The short guide of one live stream ("get_short_epg"): a JSON answer whose texts are Base64.

#include "vantry/iptv/epg_programme.hpp"
#include "vantry/iptv/request_base.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantry {

class IPTVAccountLiveStreamEPGRequest final : public IPTVAPIBaseNetworkRequest,
                                              public netlace::ObjectConstructibleResponse<IPTVLiveStreamsEPG> {
 public:
  IPTVAccountLiveStreamEPGRequest(std::int64_t streamID, std::shared_ptr<const IPTVAccount> account)
      : IPTVAPIBaseNetworkRequest(std::move(account)), streamID_(streamID) {}
  std::int64_t streamID() const { return streamID_; }
  std::string urlPath() const override { return "player_api.php"; }
  netlace::Parameters parameters() const override {
    return {{"action", "get_short_epg"}, {"stream_id", std::to_string(streamID_)}};
  }
  bool retryOnTimeoutFailure() const override { return false; }

 private:
  std::int64_t streamID_;
};

// Strict standard Base64 (RFC 4648: the standard alphabet, padded to a multiple of four, nothing
// skipped) decoded to bytes; absent when the text is not that.
std::optional<std::string> decodedBase64(std::string_view text);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace vantry
