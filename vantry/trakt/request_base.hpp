#pragma once
// The Trakt request family: the client key header, the shared limiter and the retry settings.

#include "netlace/request.hpp"
#include "netlace/response.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vantry {

class TraktAPIAuthProvider {
 public:
  virtual ~TraktAPIAuthProvider() = default;
  virtual std::string apiKey() const = 0;
};

// For an app whose client key is fixed when it starts.
class StaticTraktAPIKey final : public TraktAPIAuthProvider {
 public:
  explicit StaticTraktAPIKey(std::string key) : key_(std::move(key)) {}
  std::string apiKey() const override { return key_; }

 private:
  std::string key_;
};

class TraktAPIBaseNetworkRequest : public netlace::NetworkRequest {
 public:
  std::string urlBase() const override;
  int retryLimit() const override { return 3; }
  bool retryOnTimeoutFailure() const override { return false; }
  bool retryOnRateLimitExceedFailure() const override { return false; }
  netlace::RateLimitType rateLimiterType() const override;
};

class TraktAPINetworkRequest : public TraktAPIBaseNetworkRequest {
 public:
  explicit TraktAPINetworkRequest(std::shared_ptr<const TraktAPIAuthProvider> authProvider);
  const std::shared_ptr<const TraktAPIAuthProvider>& authProvider() const { return authProvider_; }
  // Exactly one header: the client key.
  netlace::Headers headers() const override;

 protected:
  std::shared_ptr<const TraktAPIAuthProvider> authProvider_;
};

class TraktAPINetworkGetRequest : public TraktAPINetworkRequest {
 public:
  using TraktAPINetworkRequest::TraktAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
};

// The one limiter of every Trakt request: 0.5 seconds between starts.
const std::shared_ptr<netlace::TimedLimiter>& traktSharedLimiter();

}  // namespace vantry
