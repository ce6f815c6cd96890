#pragma once
// The product web API's request family: every request carries the app's secret in its query.

#include "netlace/request.hpp"
#include "netlace/response.hpp"

#include <memory>
#include <string>
#include <utility>

namespace vantry {

class VantryAPIKeyProvider {
 public:
  virtual ~VantryAPIKeyProvider() = default;
  virtual std::string apiSecret() const = 0;
};

// For an app whose secret is fixed when it starts.
class StaticVantryAPISecret final : public VantryAPIKeyProvider {
 public:
  explicit StaticVantryAPISecret(std::string secret) : secret_(std::move(secret)) {}
  std::string apiSecret() const override { return secret_; }

 private:
  std::string secret_;
};

class VantryAPIAuthenticatedParameters {
 public:
  VantryAPIAuthenticatedParameters(std::shared_ptr<const VantryAPIKeyProvider> authProvider,
                                   netlace::Parameters parameters = {});
  const std::shared_ptr<const VantryAPIKeyProvider>& authProvider() const { return authProvider_; }
  const netlace::Parameters& parameters() const { return parameters_; }
  // parameters with "secret" set to the provider's secret (replacing any "secret" entry).
  netlace::Parameters generatedUrlParameters() const;

 private:
  std::shared_ptr<const VantryAPIKeyProvider> authProvider_;
  netlace::Parameters parameters_;
};

class VantryAPINetworkRequest : public netlace::NetworkRequest {
 public:
  virtual VantryAPIAuthenticatedParameters authenticatedParameters() const = 0;
  virtual netlace::Parameters additionalURLParameters() const { return {}; }

  std::string urlBase() const override;
  netlace::Headers headers() const override { return jsonHeaders(); }
  // The authenticated parameters, then the additional ones, which win on equal keys.
  netlace::Parameters urlParameters() const override;
  int retryLimit() const override { return 0; }
  bool retryOnTimeoutFailure() const override { return false; }
  bool retryOnRateLimitExceedFailure() const override { return true; }
};

class VantryAPINetworkGetRequest : public VantryAPINetworkRequest {
 public:
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
};

class VantryAPINetworkPostRequest : public VantryAPINetworkRequest {
 public:
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::POST; }
};

}  // namespace vantry
