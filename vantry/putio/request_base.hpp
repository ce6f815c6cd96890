#pragma once
// The authenticated Put.io request family: the API base, JSON headers, the token as the
// "oauth_token" query entry, one process-wide limiter and the middleware that tells the app when
// Put.io rejects the token.

#include "baseworks/json.hpp"
#include "netlace/limiter.hpp"
#include "netlace/request.hpp"
#include "vantry/putio/auth_provider.hpp"
#include "vantry/putio/constants.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantry {

using PutioAuthProviderRef = std::shared_ptr<const PutioAPIAuthIdentificationProvider>;

struct PutioAPIAuthenticatedParameters {
  PutioAuthProviderRef authProvider;
  netlace::Parameters parameters;

  // The parameters with "oauth_token" set to the provider's token, read now.
  netlace::Parameters generatedUrlParameters() const;
};

struct PutioNetworkRequestRateLimiter {
  PutioNetworkRequestRateLimiter() = delete;
  // 0.1 s between authenticated Put.io requests, shared by all of them.
  static const std::shared_ptr<netlace::TimedLimiter>& rateLimiter();
};

// Posts PutioAPIConstants::NotificationNames::putioAPIUnauthorizedn on the main queue for every
// 401 answer; never changes the response.
class PutioAPIAuthNetworkResponseMiddleware final : public netlace::NetworkResponseMiddleware {
 public:
  void interceptingResponse(const netlace::ResponseInfo& response) const override;
  static std::shared_ptr<const PutioAPIAuthNetworkResponseMiddleware> shared();
};

class PutioAPINetworkRequest : public netlace::NetworkRequest {
 public:
  explicit PutioAPINetworkRequest(PutioAPIAuthenticatedParameters authenticatedParameters);
  PutioAPINetworkRequest(PutioAuthProviderRef authProvider, netlace::Parameters parameters = {});

  const PutioAPIAuthenticatedParameters& authenticatedParameters() const { return authenticatedParameters_; }
  const PutioAuthProviderRef& authProvider() const { return authenticatedParameters_.authProvider; }

  std::string urlBase() const override { return PutioAPIConstants::baseURL(); }
  netlace::Headers headers() const override { return jsonHeaders(); }
  netlace::Parameters urlParameters() const override { return authenticatedParameters_.generatedUrlParameters(); }
  netlace::Middlewares responseMiddlewares() const override { return {PutioAPIAuthNetworkResponseMiddleware::shared()}; }
  netlace::RateLimitType rateLimiterType() const override {
    return netlace::RateLimitType::timed(PutioNetworkRequestRateLimiter::rateLimiter());
  }

 private:
  PutioAPIAuthenticatedParameters authenticatedParameters_;
};

class PutioAPINetworkGetRequest : public PutioAPINetworkRequest {
 public:
  using PutioAPINetworkRequest::PutioAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
};

class PutioAPINetworkPostRequest : public PutioAPINetworkRequest {
 public:
  using PutioAPINetworkRequest::PutioAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::POST; }
};

class PutioAPINetworkPUTRequest : public PutioAPINetworkRequest {
 public:
  using PutioAPINetworkRequest::PutioAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::PUT; }
};

// The outcome word several Put.io answers carry.
class PutioRequestStatus {
 public:
  enum Case { ok, notRequired };

  PutioRequestStatus(Case value) : value_(value) {}  // NOLINT: a case converts implicitly
  // "status" "OK" or "NA"; another status counts as notRequired only with the exact "error_message"
  // Put.io gives for a file that needs no MP4 conversion. Anything else throws.
  explicit PutioRequestStatus(const baseworks::JSONDictionary& json);

  static std::optional<PutioRequestStatus> fromRawValue(std::string_view raw);
  std::string_view rawValue() const { return value_ == ok ? "OK" : "NA"; }
  Case value() const { return value_; }
  bool operator==(const PutioRequestStatus&) const = default;

 private:
  Case value_;
};

// Outside text (ids, codes, keys) placed in a path as exactly one segment
// (netlace::encodedPathSegment). Throws std::invalid_argument naming `what` for an empty text.
std::string putioPathSegment(std::string_view text, std::string_view what);

}  // namespace vantry
