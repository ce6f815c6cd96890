#pragma once
// The OpenSubtitles request family: the application key, the user agent, the user's token when
// there is one, one shared limiter and no retries.

#include "baseworks/json.hpp"
#include "netlace/request.hpp"
#include "netlace/response.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vantry {

class OpenSubtitlesAPIAuthProvider {
 public:
  virtual ~OpenSubtitlesAPIAuthProvider() = default;
  virtual std::string apiKey() const = 0;
};

// A provider of a logged-in user.
class OpenSubtitlesAPIAuthenticatedAuthProvider : public OpenSubtitlesAPIAuthProvider {
 public:
  virtual std::string authorizationToken() const = 0;
};

// For an app whose key is fixed when it starts.
class StaticOpenSubtitlesAPIKey final : public OpenSubtitlesAPIAuthProvider {
 public:
  explicit StaticOpenSubtitlesAPIKey(std::string key) : key_(std::move(key)) {}
  std::string apiKey() const override { return key_; }

 private:
  std::string key_;
};

// The app's fixed key with one user's token (from a login the app keeps).
class StaticOpenSubtitlesAPIUser final : public OpenSubtitlesAPIAuthenticatedAuthProvider {
 public:
  StaticOpenSubtitlesAPIUser(std::string key, std::string token) : key_(std::move(key)), token_(std::move(token)) {}
  std::string apiKey() const override { return key_; }
  std::string authorizationToken() const override { return token_; }

 private:
  std::string key_;
  std::string token_;
};

class OpenSubtitlesAPIBaseNetworkRequest : public netlace::NetworkRequest {
 public:
  virtual std::string apiKey() const = 0;
  virtual std::optional<std::string> authorizationToken() const = 0;

  std::string urlBase() const override;
  // JSON headers, "Api-Key", "User-Agent" (app name " v" version), then "Authorization" with a token.
  netlace::Headers headers() const override;
};

class OpenSubtitlesAPINetworkRequest : public OpenSubtitlesAPIBaseNetworkRequest {
 public:
  explicit OpenSubtitlesAPINetworkRequest(std::shared_ptr<const OpenSubtitlesAPIAuthProvider> authProvider);
  const std::shared_ptr<const OpenSubtitlesAPIAuthProvider>& authProvider() const { return authProvider_; }

  std::string apiKey() const override { return authProvider_->apiKey(); }
  // Present only when the provider is an authenticated one.
  std::optional<std::string> authorizationToken() const override;

  int retryLimit() const override { return 0; }
  bool retryOnTimeoutFailure() const override { return false; }
  bool retryOnRateLimitExceedFailure() const override { return false; }
  netlace::RateLimitType rateLimiterType() const override;

 protected:
  std::shared_ptr<const OpenSubtitlesAPIAuthProvider> authProvider_;
};

class OpenSubtitlesAPINetworkGetRequest : public OpenSubtitlesAPINetworkRequest {
 public:
  using OpenSubtitlesAPINetworkRequest::OpenSubtitlesAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
};

class OpenSubtitlesAPINetworkPostRequest : public OpenSubtitlesAPINetworkRequest {
 public:
  using OpenSubtitlesAPINetworkRequest::OpenSubtitlesAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::POST; }
};

// The one limiter of every OpenSubtitles request: 0.5 seconds between starts.
const std::shared_ptr<netlace::TimedLimiter>& openSubtitlesSharedLimiter();

// The result of an answer that carries its own "status": success(T) for 200, else the status with
// the optional "message".
template <baseworks::JSONConstructible T>
class OpenSubtitlesResult {
 public:
  struct Failure {
    int status;
    std::optional<std::string> message;
    bool operator==(const Failure&) const = default;
  };

  static OpenSubtitlesResult success(T value) { return OpenSubtitlesResult(std::move(value)); }
  static OpenSubtitlesResult failure(int status, std::optional<std::string> message) {
    return OpenSubtitlesResult(Failure{status, std::move(message)});
  }
  // "status" is required; only 200 builds T from the same dictionary.
  static OpenSubtitlesResult fromJSON(const baseworks::JSONDictionary& json) {
    auto status = baseworks::required(baseworks::integer(json, "status"), "status");
    if (status == 200) return success(T(json));
    return failure(static_cast<int>(status), baseworks::string(json, "message"));
  }

  bool isSuccess() const { return std::holds_alternative<T>(value_); }
  const T* value() const { return std::get_if<T>(&value_); }
  const Failure* failureValue() const { return std::get_if<Failure>(&value_); }
  bool operator==(const OpenSubtitlesResult&) const = default;

 private:
  explicit OpenSubtitlesResult(T value) : value_(std::move(value)) {}
  explicit OpenSubtitlesResult(Failure failure) : value_(std::move(failure)) {}
  std::variant<T, Failure> value_;
};

}  // namespace vantry
