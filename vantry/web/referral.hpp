#pragma once
// The referral service: events for a user, referred sign-ups and a user's summary, all under
// "api/v1/app/<appID>/" with a bearer key and one shared limiter.

#include "netlace/request.hpp"
#include "netlace/response.hpp"
#include "vantry/foundation/date.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantry {

class SponsaAPIAuthProvider {
 public:
  virtual ~SponsaAPIAuthProvider() = default;
  virtual std::int64_t appID() const = 0;
  virtual std::string apiKey() const = 0;
};

// For an app whose identifier and key are fixed when it starts.
class StaticSponsaAPIKey final : public SponsaAPIAuthProvider {
 public:
  StaticSponsaAPIKey(std::int64_t appID, std::string key) : appID_(appID), key_(std::move(key)) {}
  std::int64_t appID() const override { return appID_; }
  std::string apiKey() const override { return key_; }

 private:
  std::int64_t appID_;
  std::string key_;
};

// "yyyy-MM-dd HH:mm:ss.SSSSSS" in UTC; reading is strict (exactly six fractional digits).
class SponsaDateFormatter {
 public:
  std::optional<Date> date(std::string_view text) const;
  std::string string(Date date) const;
};

struct SponsaUtils {
  static const SponsaDateFormatter& sponsaCustomDateFormatter();
};

struct SponsaEvent {
  std::string identifier;
  Date date;
  std::int64_t value;
  // "eventIdentifier" text, "value" JSON integer, "createdAt" in the referral date format.
  explicit SponsaEvent(const baseworks::JSONDictionary& json);
  bool operator==(const SponsaEvent&) const = default;
};

struct SponsaAPIUserSummaryResponse {
  std::int64_t balance;
  std::int64_t totalGranted;
  std::vector<SponsaEvent> events;  // malformed events dropped, order kept
  explicit SponsaAPIUserSummaryResponse(const baseworks::JSONDictionary& json);
};

// The result of requests whose answer is not read: any 2xx body is a success.
struct SponsaAPIEmptyResponse {
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::text;
  using ReturnType = SponsaAPIEmptyResponse;
  static ReturnType constructResponse(std::string_view) { return {}; }
};

class SponsaAPIBaseNetworkRequest : public netlace::NetworkRequest {
 public:
  virtual std::string apiKey() const = 0;
  // JSON headers with "Authorization" = "Bearer " + apiKey.
  netlace::Headers headers() const override;
};

class SponsaAPINetworkRequest : public SponsaAPIBaseNetworkRequest {
 public:
  explicit SponsaAPINetworkRequest(std::shared_ptr<const SponsaAPIAuthProvider> authProvider);
  const std::shared_ptr<const SponsaAPIAuthProvider>& authProvider() const { return authProvider_; }

  std::string apiKey() const override { return authProvider_->apiKey(); }
  // base + "api/v1/app/" + appID + "/".
  std::string urlBase() const override;
  int retryLimit() const override { return 3; }
  bool retryOnTimeoutFailure() const override { return false; }
  bool retryOnRateLimitExceedFailure() const override { return false; }
  netlace::RateLimitType rateLimiterType() const override;

 protected:
  std::shared_ptr<const SponsaAPIAuthProvider> authProvider_;
};

class SponsaAPINetworkGetRequest : public SponsaAPINetworkRequest {
 public:
  using SponsaAPINetworkRequest::SponsaAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
};

class SponsaAPINetworkPostRequest : public SponsaAPINetworkRequest {
 public:
  using SponsaAPINetworkRequest::SponsaAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::POST; }
};

// The one limiter of every referral request: 0.5 seconds between starts.
const std::shared_ptr<netlace::TimedLimiter>& sponsaSharedLimiter();

class SponsaAPICreateEventRequest final : public SponsaAPINetworkPostRequest, public SponsaAPIEmptyResponse {
 public:
  SponsaAPICreateEventRequest(std::string userID, std::string eventIdentifier,
                              std::shared_ptr<const SponsaAPIAuthProvider> authProvider);
  const std::string& userID() const { return userID_; }
  const std::string& eventIdentifier() const { return eventIdentifier_; }
  std::string urlPath() const override { return "event"; }
  netlace::NetworkRequestBody body() const override;

 private:
  std::string userID_;
  std::string eventIdentifier_;
};

class SponsaAPIReferredSignupRequest final : public SponsaAPINetworkPostRequest, public SponsaAPIEmptyResponse {
 public:
  SponsaAPIReferredSignupRequest(std::string userID, std::string referrerID,
                                 std::shared_ptr<const SponsaAPIAuthProvider> authProvider);
  const std::string& userID() const { return userID_; }
  const std::string& referrerID() const { return referrerID_; }
  std::string urlPath() const override { return "referral"; }
  netlace::NetworkRequestBody body() const override;

 private:
  std::string userID_;
  std::string referrerID_;
};

class SponsaAPIUserSummaryRequest final : public SponsaAPINetworkGetRequest,
                                          public netlace::ObjectConstructibleResponse<SponsaAPIUserSummaryResponse> {
 public:
  SponsaAPIUserSummaryRequest(std::string userID, std::shared_ptr<const SponsaAPIAuthProvider> authProvider);
  const std::string& userID() const { return userID_; }
  std::string urlPath() const override { return "user_summary"; }
  netlace::Parameters urlParameters() const override { return {{"id", userID_}}; }

 private:
  std::string userID_;
};

}  // namespace vantry
