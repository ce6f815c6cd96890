#pragma once
// The provider's answer about a login: whether it may be used, until when, how many streams, and
// the server's zone. Also the probe request that only prints what the provider says.

#include "baseworks/json.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/iptv/request_base.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace date {
class time_zone;
}

namespace vantry {

struct IPTVAccountInfo {
  std::string url;  // protocol "://" host ":" port, rebuilt from the answer
  std::string username;
  std::string password;
  bool isTrial = false;
  bool isActive = false;
  std::optional<Date> expiryDate;  // corrected by serverTimeOffset
  std::int64_t activeConnections = 0;
  std::int64_t maximumConnections = 1;
  std::string timezone;  // IANA identifier of the server's zone
  double serverTimeOffset = 0;  // seconds: device daylight saving minus server daylight saving, now

  IPTVAccountInfo(std::string url, std::string username, std::string password, bool isTrial, bool isActive,
                  std::optional<Date> expiryDate, std::int64_t activeConnections, std::int64_t maximumConnections,
                  std::string timezone, double serverTimeOffset);
  // Reads {"user_info": {...}, "server_info": {...}}; throws baseworks::MissingKeyError naming the
  // first required key that is absent or of another type (an unknown zone counts as absent).
  explicit IPTVAccountInfo(const baseworks::JSONDictionary& json);

  IPTVAccountInfo withUpdatedURL(std::string newURL) const;
  const date::time_zone* zone() const;  // null when the identifier is unknown to this machine

  bool operator==(const IPTVAccountInfo&) const = default;
};

// Device zone's daylight-saving offset minus that of `serverZone`, at the current instant, seconds.
double daylightSavingDifference(const date::time_zone* serverZone);

// Encoded form: the field names as keys; dates as seconds since 1970, the zone as its identifier.
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const IPTVAccountInfo& info);
IPTVAccountInfo tag_invoke(boost::json::value_to_tag<IPTVAccountInfo>, const boost::json::value& json);

class IPTVAccountInfoRequest final : public IPTVAPIBaseNetworkRequest,
                                     public netlace::ObjectConstructibleResponse<IPTVAccountInfo> {
 public:
  explicit IPTVAccountInfoRequest(std::shared_ptr<const IPTVAccount> account)
      : IPTVAPIBaseNetworkRequest(std::move(account)) {}
  std::string urlPath() const override { return "player_api.php"; }
  bool retryOnTimeoutFailure() const override { return false; }
  std::optional<double> timeoutLimit() const override { return 10; }
  bool mayStoreOnDisk() const override { return false; }  // the answer repeats the password
};

// The probe's answer has no fields: building it prints the received dictionary to standard output,
// with every "username" and "password" value masked.
struct IPTVXXXResponse {
  explicit IPTVXXXResponse(const baseworks::JSONDictionary& json);
  bool operator==(const IPTVXXXResponse&) const = default;
};

// The dictionary with the value of every "username" and "password" key, at any depth, masked.
baseworks::JSONDictionary maskingCredentials(const baseworks::JSONDictionary& json);

class IPTVXXXRequest final : public IPTVAPIBaseNetworkRequest,
                             public netlace::ObjectConstructibleResponse<IPTVXXXResponse> {
 public:
  explicit IPTVXXXRequest(std::shared_ptr<const IPTVAccount> account) : IPTVAPIBaseNetworkRequest(std::move(account)) {}
  std::string urlPath() const override { return "player_api.php"; }
  bool retryOnTimeoutFailure() const override { return true; }
  bool mayStoreOnDisk() const override { return false; }  // the answer repeats the password
};

}  // namespace vantry

template <>
struct std::hash<vantry::IPTVAccountInfo> {
  std::size_t operator()(const vantry::IPTVAccountInfo& info) const noexcept;
};
