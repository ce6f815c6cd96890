/*
 * Parses the referral service's summary answers and builds its requests. Every request gets its
 * bearer header from SponsaAPIBaseNetworkRequest::headers, and its address, retry settings and
 * limiter from SponsaAPINetworkRequest. The concrete requests add only a path, a JSON body or a
 * query. A summary throws on a missing or mistyped top-level key, while its events list goes
 * through baseworks::models, which drops malformed events and keeps the order of the rest.
 */
#include "vantry/web/referral.hpp"

#include "baseworks/construct.hpp"
#include "vantry/web/constants.hpp"

#include <stdexcept>

namespace vantry {

using baseworks::required;

// Reading and writing use the same DateText::referral pattern, so a text that parses formats back
// to the same text, as the tests check.
std::optional<Date> SponsaDateFormatter::date(std::string_view text) const { return parseDate(DateText::referral, text); }

std::string SponsaDateFormatter::string(Date d) const { return formatDate(DateText::referral, d); }

// One formatter for the process, built on first use; the function-local static makes that first
// construction thread-safe.
const SponsaDateFormatter& SponsaUtils::sponsaCustomDateFormatter() {
  static const SponsaDateFormatter formatter;
  return formatter;
}

// A missing or mistyped key throws, and so does a createdAt text that fails to parse; both
// failures are reported under createdAt. value must be a JSON integer, so the text "5" fails.
SponsaEvent::SponsaEvent(const baseworks::JSONDictionary& json)
    : identifier(required(baseworks::string(json, "eventIdentifier"), "eventIdentifier")),
      date(required(SponsaUtils::sponsaCustomDateFormatter().date(required(baseworks::string(json, "createdAt"), "createdAt")),
                    "createdAt")),
      value(required(baseworks::strictInteger(json, "value"), "value")) {}

// balance and totalGranted must be JSON integers and events must be an array; only entries inside
// events can fail without failing the whole answer.
SponsaAPIUserSummaryResponse::SponsaAPIUserSummaryResponse(const baseworks::JSONDictionary& json)
    : balance(required(baseworks::strictInteger(json, "balance"), "balance")),
      totalGranted(required(baseworks::strictInteger(json, "totalGranted"), "totalGranted")),
      events(baseworks::models<SponsaEvent>(required(baseworks::array(json, "events"), "events"))) {}

// The key is checked each time headers are built, so a bad key throws when the request is turned
// into a call. The message leaves the key out.
netlace::Headers SponsaAPIBaseNetworkRequest::headers() const {
  std::string key = apiKey();
  // A line break in the key would add header lines of its own.
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f)
      throw std::invalid_argument("the referral key holds a control character and cannot be sent as \"Authorization\"");
  // Starts from the JSON headers so that Authorization is the only addition; the assignment
  // replaces any Authorization already there.
  netlace::Headers h = jsonHeaders();
  h["Authorization"] = "Bearer " + key;
  return h;
}

SponsaAPINetworkRequest::SponsaAPINetworkRequest(std::shared_ptr<const SponsaAPIAuthProvider> authProvider)
    : authProvider_(std::move(authProvider)) {
  if (!authProvider_) throw std::invalid_argument("a referral request needs an auth provider");
}

std::string SponsaAPINetworkRequest::urlBase() const {
  // With appID 12 this gives the base followed by "api/v1/app/12/". The appID is read from the
  // provider on each call.
  return SponsaAPIConstants::baseURL() + "api/v1/app/" + std::to_string(authProvider_->appID()) + "/";
}

netlace::RateLimitType SponsaAPINetworkRequest::rateLimiterType() const {
  return netlace::RateLimitType::timed(sponsaSharedLimiter());
}

// Every referral request shares this limiter, whatever its app or kind, so all of them queue
// behind one 0.5-second spacing.
const std::shared_ptr<netlace::TimedLimiter>& sponsaSharedLimiter() {
  static const auto limiter = std::make_shared<netlace::TimedLimiter>(0.5);
  return limiter;
}

SponsaAPICreateEventRequest::SponsaAPICreateEventRequest(std::string userID, std::string eventIdentifier,
                                                         std::shared_ptr<const SponsaAPIAuthProvider> authProvider)
    : SponsaAPINetworkPostRequest(std::move(authProvider)),
      userID_(std::move(userID)),
      eventIdentifier_(std::move(eventIdentifier)) {}

// The body always holds both keys, even when a value is empty.
netlace::NetworkRequestBody SponsaAPICreateEventRequest::body() const {
  return netlace::NetworkRequestBody::json({{"userId", userID_}, {"eventIdentifier", eventIdentifier_}});
}

SponsaAPIReferredSignupRequest::SponsaAPIReferredSignupRequest(std::string userID, std::string referrerID,
                                                               std::shared_ptr<const SponsaAPIAuthProvider> authProvider)
    : SponsaAPINetworkPostRequest(std::move(authProvider)), userID_(std::move(userID)), referrerID_(std::move(referrerID)) {}

netlace::NetworkRequestBody SponsaAPIReferredSignupRequest::body() const {
  return netlace::NetworkRequestBody::json({{"userId", userID_}, {"referrerId", referrerID_}});
}

SponsaAPIUserSummaryRequest::SponsaAPIUserSummaryRequest(std::string userID,
                                                         std::shared_ptr<const SponsaAPIAuthProvider> authProvider)
    : SponsaAPINetworkGetRequest(std::move(authProvider)), userID_(std::move(userID)) {}

}  // namespace vantry
