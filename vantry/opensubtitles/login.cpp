/*
 * Builds the OpenSubtitles login POST from a username and password and turns its JSON answer into
 * either a token or a failure result. An error status becomes an answer only when the body carries
 * its own status. Also encodes and decodes a stored username/password pair as a two-key JSON
 * object.
 */
#include "vantry/opensubtitles/login.hpp"

#include "netlace/errors.hpp"
#include "vantry/opensubtitles/constants.hpp"

namespace vantry {

// A missing or non-text token throws MissingKeyError, so a success answer without a token fails
// instead of yielding an empty token.
OpenSubtitlesLoginResponse::OpenSubtitlesLoginResponse(const baseworks::JSONDictionary& json)
    : token(baseworks::required(baseworks::string(json, "token"), "token")) {}

OpenSubtitlesLoginRequest::OpenSubtitlesLoginRequest(std::string username, std::string password,
                                                     std::shared_ptr<const OpenSubtitlesAPIAuthProvider> authProvider)
    : OpenSubtitlesAPINetworkPostRequest(std::move(authProvider)),
      username_(std::move(username)),
      password_(std::move(password)) {}

netlace::NetworkRequestBody OpenSubtitlesLoginRequest::body() const {
  return netlace::NetworkRequestBody::json({{"username", username_}, {"password", password_}});
}

OpenSubtitlesLoginRequest::ReturnType OpenSubtitlesLoginRequest::constructResponse(const boost::json::value& json,
                                                                                   int statusCode) {
  const auto* object = json.if_object();
  if (!object) throw netlace::ObjectConstructionError("expected a JSON object");
  // An error status whose JSON carries no status of its own (a proxy, an outage) stays an HTTP error.
  if ((statusCode < 200 || statusCode >= 300) && !baseworks::integer(*object, "status"))
    throw netlace::HTTPStatusError(statusCode, netlace::redactedURL(OpenSubtitlesAPIConstants::baseURL() + "login"), "");
  // fromJSON chooses success or failure from the body. The tests show a 401 body with status and
  // message becoming failure(401, message), and a 2xx body without status throwing.
  return ReturnType::fromJSON(*object);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const OpenSubtitlesUserCredentials& c) {
  v = boost::json::object{{"username", c.username}, {"password", c.password}};
}

OpenSubtitlesUserCredentials tag_invoke(boost::json::value_to_tag<OpenSubtitlesUserCredentials>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "OpenSubtitlesUserCredentials");
  // Both keys are required, so a record missing either one throws MissingKeyError instead of
  // producing a half-filled credential.
  return OpenSubtitlesUserCredentials(baseworks::required(baseworks::string(o, "username"), "username"),
                                      baseworks::required(baseworks::string(o, "password"), "password"));
}

}  // namespace vantry
