/*
 * Builds what each IPTV request takes from its account: a base address ending in a slash, and a
 * query that starts from the credentials and lets the endpoint's entries replace them on equal
 * keys. It also picks a frequency rate limiter from a process-wide table keyed by the account's
 * combined key, so requests of one account share one limiter.
 */
#include "vantry/iptv/request_base.hpp"

#include <stdexcept>

namespace vantry {

IPTVAPIBaseNetworkRequest::IPTVAPIBaseNetworkRequest(std::shared_ptr<const IPTVAccount> account)
    : account_(std::move(account)) {
  if (!account_) throw std::invalid_argument("an IPTV request needs an account");
}

std::string IPTVAPIBaseNetworkRequest::urlBase() const {
  std::string base = account_->url();
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

netlace::Parameters IPTVAPIBaseNetworkRequest::urlParameters() const {
  netlace::Parameters query{{"username", account_->username()}, {"password", account_->password()}};
  for (auto& [key, value] : parameters()) query.insert_or_assign(key, std::move(value));
  return query;
}

netlace::RateLimitType IPTVAPIBaseNetworkRequest::rateLimiterType() const {
  return netlace::RateLimitType::frequency(IPTVAPIBaseNetworkRequestRateLimiter::rateLimiter(*account_));
}

namespace IPTVAPIBaseNetworkRequestRateLimiter {

Table& rateLimiters() {
  // A function-local static is initialised once, with thread-safe initialisation, on first use,
  // and is shared by every caller.
  static Table table;
  return table;
}

std::shared_ptr<netlace::FrequencyRateLimiter> rateLimiter(const IPTVAccount& account) {
  // One atomic get-or-insert, so simultaneous first requests of an account share one limiter.
  return rateLimiters().getOrInsert(account.combinedKey(), [] {
    return std::make_shared<netlace::FrequencyRateLimiter>(5, 1, netlace::TaskPriority::userInitiated);
  });
}

}  // namespace IPTVAPIBaseNetworkRequestRateLimiter

}  // namespace vantry
