/*
 * Declares the request for one live stream's short guide, sent to "player_api.php" with the stream
 * id as a decimal query entry and the account's shared credentials and limiter.
 */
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
  // Turns off retrying after a timeout for this request.
  bool retryOnTimeoutFailure() const override { return false; }

 private:
  std::int64_t streamID_;
};

}  // namespace vantry
