#include "vantry/web/referral.hpp"

#include "baseworks/construct.hpp"
#include "vantry/web/constants.hpp"

#include <date/date.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace vantry {

using baseworks::required;

namespace {

// Reads exactly `count` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<Date> SponsaDateFormatter::date(std::string_view text) const {
  // yyyy-MM-dd HH:mm:ss.SSSSSS
  if (text.size() != 26 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
      text[19] != '.')
    return std::nullopt;
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  auto micros = digits(text, 20, 6);
  if (!year || !month || !day || !hour || !minute || !second || !micros) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  date::year_month_day ymd{date::year(*year), date::month(static_cast<unsigned>(*month)), date::day(static_cast<unsigned>(*day))};
  if (!ymd.ok()) return std::nullopt;
  double days = date::sys_days(ymd).time_since_epoch().count();
  double seconds = days * 86400.0 + *hour * 3600.0 + *minute * 60.0 + *second + *micros / 1e6;
  return dateWithTimeIntervalSince1970(seconds);
}

std::string SponsaDateFormatter::string(Date d) const {
  requireWritableDate(d, "referral date");
  double total = std::round(timeIntervalSince1970(d) * 1e6);  // whole microseconds
  auto micros = static_cast<long long>(total);
  long long secondsTotal = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
  long long fraction = micros - secondsTotal * 1000000;
  long long daysTotal = secondsTotal >= 0 ? secondsTotal / 86400 : -((-secondsTotal + 86399) / 86400);
  long long secondOfDay = secondsTotal - daysTotal * 86400;
  date::year_month_day ymd{date::sys_days(date::days(daysTotal))};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02lld:%02lld:%02lld.%06lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secondOfDay / 3600,
                secondOfDay % 3600 / 60, secondOfDay % 60, fraction);
  return buffer;
}

const SponsaDateFormatter& SponsaUtils::sponsaCustomDateFormatter() {
  static const SponsaDateFormatter formatter;
  return formatter;
}

SponsaEvent::SponsaEvent(const baseworks::JSONDictionary& json)
    : identifier(required(baseworks::string(json, "eventIdentifier"), "eventIdentifier")),
      date(required(SponsaUtils::sponsaCustomDateFormatter().date(required(baseworks::string(json, "createdAt"), "createdAt")),
                    "createdAt")),
      value(required(baseworks::strictInteger(json, "value"), "value")) {}

SponsaAPIUserSummaryResponse::SponsaAPIUserSummaryResponse(const baseworks::JSONDictionary& json)
    : balance(required(baseworks::strictInteger(json, "balance"), "balance")),
      totalGranted(required(baseworks::strictInteger(json, "totalGranted"), "totalGranted")),
      events(baseworks::models<SponsaEvent>(required(baseworks::array(json, "events"), "events"))) {}

netlace::Headers SponsaAPIBaseNetworkRequest::headers() const {
  std::string key = apiKey();
  // A line break in the key would add header lines of its own.
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f)
      throw std::invalid_argument("the referral key holds a control character and cannot be sent as \"Authorization\"");
  netlace::Headers h = jsonHeaders();
  h["Authorization"] = "Bearer " + key;
  return h;
}

SponsaAPINetworkRequest::SponsaAPINetworkRequest(std::shared_ptr<const SponsaAPIAuthProvider> authProvider)
    : authProvider_(std::move(authProvider)) {
  if (!authProvider_) throw std::invalid_argument("a referral request needs an auth provider");
}

std::string SponsaAPINetworkRequest::urlBase() const {
  return SponsaAPIConstants::baseURL() + "api/v1/app/" + std::to_string(authProvider_->appID()) + "/";
}

netlace::RateLimitType SponsaAPINetworkRequest::rateLimiterType() const {
  return netlace::RateLimitType::timed(sponsaSharedLimiter());
}

const std::shared_ptr<netlace::TimedLimiter>& sponsaSharedLimiter() {
  static const auto limiter = std::make_shared<netlace::TimedLimiter>(0.5);
  return limiter;
}

SponsaAPICreateEventRequest::SponsaAPICreateEventRequest(std::string userID, std::string eventIdentifier,
                                                         std::shared_ptr<const SponsaAPIAuthProvider> authProvider)
    : SponsaAPINetworkPostRequest(std::move(authProvider)),
      userID_(std::move(userID)),
      eventIdentifier_(std::move(eventIdentifier)) {}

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
