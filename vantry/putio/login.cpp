#include "vantry/putio/login.hpp"

#include "vantry/putio/request_base.hpp"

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
  return {{"Authorization", "Basic " + base64Encoded(username_ + ":" + password_)}};
}

std::string base64Encoded(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace vantry
