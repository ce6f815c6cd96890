#include "vantry/trakt/request_base.hpp"

#include "vantry/trakt/constants.hpp"

#include <stdexcept>

namespace vantry {

namespace {

bool holdsControlCharacter(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string TraktAPIBaseNetworkRequest::urlBase() const { return TraktAPIConstants::baseURL(); }

netlace::RateLimitType TraktAPIBaseNetworkRequest::rateLimiterType() const {
  return netlace::RateLimitType::timed(traktSharedLimiter());
}

TraktAPINetworkRequest::TraktAPINetworkRequest(std::shared_ptr<const TraktAPIAuthProvider> authProvider)
    : authProvider_(std::move(authProvider)) {
  if (!authProvider_) throw std::invalid_argument("a Trakt request needs an auth provider");
}

netlace::Headers TraktAPINetworkRequest::headers() const {
  std::string key = authProvider_->apiKey();
  // A line break in the key would add header lines of its own.
  if (holdsControlCharacter(key))
    throw std::invalid_argument("the Trakt client key holds a control character and cannot be sent as \"trakt-api-key\"");
  // Trakt documents the version header as required; without it an answer may come in another shape.
  return {{"trakt-api-key", std::move(key)}, {"trakt-api-version", "2"}};
}

const std::shared_ptr<netlace::TimedLimiter>& traktSharedLimiter() {
  static const auto limiter = std::make_shared<netlace::TimedLimiter>(0.5);
  return limiter;
}

}  // namespace vantry
