#pragma once
// What every IPTV request shares: the account's address with "player_api.php" or "xmltv.php" after
// it, the credentials in the query, three retries, and one rate limiter per account.

#include "baseworks/storage.hpp"
#include "netlace/limiter.hpp"
#include "netlace/request.hpp"
#include "netlace/response.hpp"
#include "vantry/iptv/account.hpp"

#include <memory>
#include <string>

namespace vantry {

class IPTVAPIBaseNetworkRequest : public netlace::NetworkRequest {
 public:
  const std::shared_ptr<const IPTVAccount>& account() const { return account_; }
  // The endpoint's own query entries; they win over the credentials on equal keys.
  virtual netlace::Parameters parameters() const { return {}; }

  // The account's address with exactly one "/" at its end.
  std::string urlBase() const override;
  netlace::Parameters urlParameters() const override;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
  int retryLimit() const override { return 3; }
  bool retryOnRateLimitExceedFailure() const override { return true; }
  netlace::RateLimitType rateLimiterType() const override;

 protected:
  // Throws std::invalid_argument for a null account.
  explicit IPTVAPIBaseNetworkRequest(std::shared_ptr<const IPTVAccount> account);

 private:
  std::shared_ptr<const IPTVAccount> account_;
};

// The process-wide table of per-account limiters: 5 requests per one-second window for each host,
// user name and password. Entries live until the process ends.
namespace IPTVAPIBaseNetworkRequestRateLimiter {
using Table = baseworks::SynchronizedDictionary<std::string, std::shared_ptr<netlace::FrequencyRateLimiter>>;
Table& rateLimiters();
std::shared_ptr<netlace::FrequencyRateLimiter> rateLimiter(const IPTVAccount& account);
}  // namespace IPTVAPIBaseNetworkRequestRateLimiter

}  // namespace vantry
