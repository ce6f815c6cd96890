#pragma once
// Logging in to OpenSubtitles, and the record the app keeps of a login.

#include "vantry/opensubtitles/request_base.hpp"

#include <boost/json/conversion.hpp>

namespace vantry {

struct OpenSubtitlesLoginResponse {
  std::string token;
  explicit OpenSubtitlesLoginResponse(std::string token) : token(std::move(token)) {}
  explicit OpenSubtitlesLoginResponse(const baseworks::JSONDictionary& json);
  bool operator==(const OpenSubtitlesLoginResponse&) const = default;
};

// A wrong password is an answer (failure with the service's status and message), not an error.
class OpenSubtitlesLoginRequest final : public OpenSubtitlesAPINetworkPostRequest {
 public:
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::json;
  using ObjectType = OpenSubtitlesLoginResponse;
  using ReturnType = OpenSubtitlesResult<OpenSubtitlesLoginResponse>;

  OpenSubtitlesLoginRequest(std::string username, std::string password,
                            std::shared_ptr<const OpenSubtitlesAPIAuthProvider> authProvider);

  const std::string& username() const { return username_; }

  std::string urlPath() const override { return "login"; }
  netlace::NetworkRequestBody body() const override;
  bool readsErrorAnswers() const override { return true; }
  bool mayStoreOnDisk() const override { return false; }  // the answer holds the session token

  // Sees the body whatever the HTTP status: the service answers a refused login with 401 and JSON.
  static ReturnType constructResponse(const boost::json::value& json, int statusCode);

 private:
  std::string username_;
  std::string password_;
};

struct OpenSubtitlesUserCredentials {
  std::string username;
  std::string password;
  OpenSubtitlesUserCredentials(std::string username, std::string password)
      : username(std::move(username)), password(std::move(password)) {}
  bool operator==(const OpenSubtitlesUserCredentials&) const = default;
};

// Encoded form: {"username": ..., "password": ...}, both required.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const OpenSubtitlesUserCredentials& c);
OpenSubtitlesUserCredentials tag_invoke(boost::json::value_to_tag<OpenSubtitlesUserCredentials>, const boost::json::value& v);

}  // namespace vantry
