/*
 * Builds what every OpenSubtitles request shares: the base address, headers from the request's
 * key, the device's app name and version, and an optional user token, plus one process-wide
 * limiter. Each header value passes a control-character check first, so a bad credential throws
 * instead of being sent.
 */
#include "vantry/opensubtitles/request_base.hpp"

#include "vantry/foundation/device_context.hpp"
#include "vantry/opensubtitles/constants.hpp"

#include <stdexcept>

namespace vantry {

namespace {

// A line break in a credential would add header lines of its own.
const std::string& checkedHeaderValue(const std::string& value, const char* header) {
  // Rejects bytes 0x00 to 0x1f, which include tab, CR and LF, and also DEL; printable and
  // non-ASCII bytes pass unchanged.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f)
      throw std::invalid_argument(std::string("the OpenSubtitles credential for \"") + header +
                                  "\" holds a control character and cannot be sent");
  return value;
}

}  // namespace

std::string OpenSubtitlesAPIBaseNetworkRequest::urlBase() const { return OpenSubtitlesAPIConstants::baseURL(); }

netlace::Headers OpenSubtitlesAPIBaseNetworkRequest::headers() const {
  netlace::Headers h = jsonHeaders();
  h["Api-Key"] = checkedHeaderValue(apiKey(), "Api-Key");
  DeviceContext device = DeviceContext::current();
  // Empty name and version fall back separately, so with neither set the agent reads "UnknownApp
  // v0.0".
  const std::string name = device.appName.empty() ? "UnknownApp" : device.appName;
  const std::string version = device.appVersion.empty() ? "0.0" : device.appVersion;
  h["User-Agent"] = checkedHeaderValue(name + " v" + version, "User-Agent");
  if (auto token = authorizationToken()) h["Authorization"] = "Bearer " + checkedHeaderValue(*token, "Authorization");
  return h;
}

OpenSubtitlesAPINetworkRequest::OpenSubtitlesAPINetworkRequest(std::shared_ptr<const OpenSubtitlesAPIAuthProvider> authProvider)
    : authProvider_(std::move(authProvider)) {
  // Checked here so that apiKey() and authorizationToken() can use the provider without testing it
  // for null.
  if (!authProvider_) throw std::invalid_argument("an OpenSubtitles request needs an auth provider");
}

std::optional<std::string> OpenSubtitlesAPINetworkRequest::authorizationToken() const {
  // Only a provider of the authenticated kind yields a token; a plain key provider gives nullopt,
  // and headers() then adds no Authorization line.
  if (const auto* authenticated = dynamic_cast<const OpenSubtitlesAPIAuthenticatedAuthProvider*>(authProvider_.get()))
    return authenticated->authorizationToken();
  return std::nullopt;
}

netlace::RateLimitType OpenSubtitlesAPINetworkRequest::rateLimiterType() const {
  return netlace::RateLimitType::timed(openSubtitlesSharedLimiter());
}

const std::shared_ptr<netlace::TimedLimiter>& openSubtitlesSharedLimiter() {
  static const auto limiter = std::make_shared<netlace::TimedLimiter>(0.5);
  return limiter;
}

}  // namespace vantry
