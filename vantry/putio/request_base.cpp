/*
 * Builds the common pieces of authenticated Put.io requests. The provider's token is merged into
 * the query parameters each time a request is built, and one timed limiter and one response
 * middleware are shared by the whole process. The "status" word of Put.io answers is parsed here.
 * The middleware reacts only to 401 and hands its notification to the main queue, so observers run
 * there whatever thread delivered the response. putioPathSegment rejects empty text before
 * encoding, so an empty id throws instead of yielding an empty segment.
 */
#include "vantry/putio/request_base.hpp"

#include "netlace/queue.hpp"
#include "vantry/putio/notification_center.hpp"

#include <stdexcept>

namespace vantry {

netlace::Parameters PutioAPIAuthenticatedParameters::generatedUrlParameters() const {
  netlace::Parameters out = parameters;
  // insert_or_assign replaces any oauth_token already in the parameters. With no provider the
  // entry is set to an empty string, not left out. The token is read on every call, so a changed
  // token shows up in the next built request.
  out.insert_or_assign("oauth_token", authProvider ? authProvider->authorizationToken() : std::string());
  return out;
}

const std::shared_ptr<netlace::TimedLimiter>& PutioNetworkRequestRateLimiter::rateLimiter() {
  // Function-local static: it is created once, on first use, with thread-safe initialization, and
  // returned by reference, so every request shares the same 0.1 s spacing.
  static const auto limiter = std::make_shared<netlace::TimedLimiter>(0.1);
  return limiter;
}

void PutioAPIAuthNetworkResponseMiddleware::interceptingResponse(const netlace::ResponseInfo& response) const {
  if (response.statusCode != 401) return;
  // Posting is deferred to the main queue, so observers run there even when the response arrived
  // on another thread.
  netlace::Queue::main().async([] {
    NotificationCenter::defaultCenter().post(PutioAPIConstants::NotificationNames::putioAPIUnauthorizedn());
  });
}

std::shared_ptr<const PutioAPIAuthNetworkResponseMiddleware> PutioAPIAuthNetworkResponseMiddleware::shared() {
  static const auto middleware = std::make_shared<const PutioAPIAuthNetworkResponseMiddleware>();
  return middleware;
}

PutioAPINetworkRequest::PutioAPINetworkRequest(PutioAPIAuthenticatedParameters authenticatedParameters)
    : authenticatedParameters_(std::move(authenticatedParameters)) {}

PutioAPINetworkRequest::PutioAPINetworkRequest(PutioAuthProviderRef authProvider, netlace::Parameters parameters)
    : authenticatedParameters_{std::move(authProvider), std::move(parameters)} {}

std::optional<PutioRequestStatus> PutioRequestStatus::fromRawValue(std::string_view raw) {
  if (raw == "OK") return PutioRequestStatus(ok);
  if (raw == "NA") return PutioRequestStatus(notRequired);
  return std::nullopt;
}

namespace {
PutioRequestStatus::Case readStatus(const baseworks::JSONDictionary& json) {
  // A missing "status" throws through required before any matching.
  std::string status = baseworks::required(baseworks::string(json, "status"), "status");
  if (auto known = PutioRequestStatus::fromRawValue(status)) return known->value();
  auto message = baseworks::string(json, "error_message");
  // Only an unknown word reaches this check. Example: status "ERROR" with exactly this message
  // gives notRequired; the same status with another message, or none, throws below.
  if (message && *message == "File does not need to be converted to MP4.") return PutioRequestStatus::notRequired;
  throw baseworks::InvalidValueError("status", "\"" + status + "\" is not an outcome Put.io defines");
}
}  // namespace

PutioRequestStatus::PutioRequestStatus(const baseworks::JSONDictionary& json) : value_(readStatus(json)) {}

std::string putioPathSegment(std::string_view text, std::string_view what) {
  if (text.empty()) throw std::invalid_argument("the Put.io " + std::string(what) + " is empty");
  return netlace::encodedPathSegment(text);
}

}  // namespace vantry
