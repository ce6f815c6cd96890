#pragma once
// The requests that obtain a Put.io token: the out-of-band code flow for TV-like devices and the
// user-name and password grant. They carry no token, no limiter and no middleware.

#include "baseworks/json.hpp"
#include "netlace/request.hpp"
#include "netlace/response.hpp"
#include "vantry/putio/constants.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantry {

struct PutioAPILoginCodeResponse {
  std::string code;
  explicit PutioAPILoginCodeResponse(const baseworks::JSONDictionary& json);
};

struct PutioAPILoginCodeVerificationResponse {
  std::optional<std::string> accessToken;  // absent until the user has entered the code
  explicit PutioAPILoginCodeVerificationResponse(const baseworks::JSONDictionary& json);
};

struct PutioAPILoginResponse {
  std::string accessToken;
  explicit PutioAPILoginResponse(const baseworks::JSONDictionary& json);
};

class PutioAPILoginBaseRequest : public netlace::NetworkRequest {
 public:
  std::string urlBase() const override { return PutioAPIConstants::baseURL(); }
  netlace::Headers headers() const override { return jsonHeaders(); }
  bool mayStoreOnDisk() const override { return false; }  // the answers hold OAuth codes and tokens
};

class PutioAPILoginCodeRequest final : public PutioAPILoginBaseRequest,
                                       public netlace::ObjectConstructibleResponse<PutioAPILoginCodeResponse> {
 public:
  explicit PutioAPILoginCodeRequest(std::string appID) : appID_(std::move(appID)) {}
  const std::string& appID() const { return appID_; }
  std::string urlPath() const override { return "oauth2/oob/code"; }
  netlace::Parameters urlParameters() const override { return {{"app_id", appID_}}; }
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
  bool retryOnRateLimitExceedFailure() const override { return false; }

 private:
  std::string appID_;
};

class PutioAPILoginCodeVerificationRequest final
    : public PutioAPILoginBaseRequest,
      public netlace::ObjectConstructibleResponse<PutioAPILoginCodeVerificationResponse> {
 public:
  explicit PutioAPILoginCodeVerificationRequest(std::string code) : code_(std::move(code)) {}
  const std::string& code() const { return code_; }
  std::string urlPath() const override;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }

 private:
  std::string code_;
};

class PutioAPILoginRequest final : public PutioAPILoginBaseRequest,
                                   public netlace::ObjectConstructibleResponse<PutioAPILoginResponse> {
 public:
  PutioAPILoginRequest(std::string username, std::string password, std::string clientId, std::string clientSecret);
  std::string urlPath() const override;
  netlace::Parameters urlParameters() const override { return {{"client_secret", clientSecret_}}; }
  // Only the Basic credentials: the JSON headers are not sent with this request.
  netlace::Headers headers() const override;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::PUT; }

 private:
  std::string username_, password_, clientId_, clientSecret_;
};

}  // namespace vantry
