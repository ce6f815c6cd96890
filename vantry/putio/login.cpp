/*
 * Parses the answers of the three token requests and builds the two paths and the Basic header
 * that cannot be written inline. Required keys throw MissingKeyError when missing or not strings;
 * the verification token is optional, so polling goes on until it appears.
 */
#include "vantry/putio/login.hpp"

#include "vantry/putio/request_base.hpp"

#include "baseworks/base64.hpp"

namespace vantry {

PutioAPILoginCodeResponse::PutioAPILoginCodeResponse(const baseworks::JSONDictionary& json)
    : code(baseworks::required(baseworks::string(json, "code"), "code")) {}

PutioAPILoginCodeVerificationResponse::PutioAPILoginCodeVerificationResponse(const baseworks::JSONDictionary& json)
    : accessToken(baseworks::string(json, "oauth_token")) {}

PutioAPILoginResponse::PutioAPILoginResponse(const baseworks::JSONDictionary& json)
    : accessToken(baseworks::required(baseworks::string(json, "access_token"), "access_token")) {}

std::string PutioAPILoginCodeVerificationRequest::urlPath() const {
  return "oauth2/oob/code/" + putioPathSegment(code_, "login code");
}

PutioAPILoginRequest::PutioAPILoginRequest(std::string username, std::string password, std::string clientId,
                                           std::string clientSecret)
    : username_(std::move(username)),
      password_(std::move(password)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)) {}

std::string PutioAPILoginRequest::urlPath() const {
  return "oauth2/authorizations/clients/" + putioPathSegment(clientId_, "client id");
}

netlace::Headers PutioAPILoginRequest::headers() const {
  // User name and password are joined with one colon and the UTF-8 bytes are Base64-encoded; a
  // colon inside the password stays as it is.
  return {{"Authorization", "Basic " + baseworks::base64Encoded(username_ + ":" + password_)}};
}

}  // namespace vantry
