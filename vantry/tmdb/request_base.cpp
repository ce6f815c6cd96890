/*
 * Assembles the query of every TMDB request: the fixed parameters plus the provider's key, then
 * language, include lists, region and page for requests carrying the matching mixins. One limiter
 * is shared by all of them, and TMDB error answers are sorted into "not found" or a thrown HTTP
 * error.
 */
#include "vantry/tmdb/request_base.hpp"

#include "vantry/foundation/locale.hpp"
#include "vantry/tmdb/constants.hpp"

#include <stdexcept>

namespace vantry {

std::string_view rawValue(TMDBAPILanguage language) {
  switch (language) {
    case TMDBAPILanguage::eng: return "en-US";
  }
  // Reached only for a value outside the enumerators, so every input yields "en-US".
  return "en-US";
}

std::string parameterValue(TMDBAPILanguage language) { return std::string(rawValue(language)); }

TMDBAPIAuthenticatedParameters::TMDBAPIAuthenticatedParameters(std::shared_ptr<const TMDBAPIKeyProvider> provider,
                                                               netlace::Parameters fixed)
    : authProvider(std::move(provider)), parameters(std::move(fixed)) {
  // Checking here lets generatedUrlParameters dereference the provider without a test.
  if (!authProvider) throw std::invalid_argument("a TMDB request needs an API key provider");
}

netlace::Parameters TMDBAPIAuthenticatedParameters::generatedUrlParameters() const {
  netlace::Parameters out = parameters;
  // Set after the copy, so a fixed "api_key" entry is overwritten; the key is read anew on each
  // call.
  out["api_key"] = authProvider->apiKey();
  return out;
}

const std::shared_ptr<netlace::FrequencyRateLimiter>& TMDBAPINetworkRequestRateLimiter::rateLimiter() {
  // A function-local static is created once, on first call, even with concurrent callers, so every
  // request shares one limiter.
  static const auto limiter = std::make_shared<netlace::FrequencyRateLimiter>(30, 1, netlace::TaskPriority::userInitiated);
  return limiter;
}

std::string TMDBAPINetworkRequest::urlBase() const { return TMDBAPIConstants::baseURL(); }

netlace::RateLimitType TMDBAPINetworkRequest::rateLimiterType() const {
  return netlace::RateLimitType::frequency(TMDBAPINetworkRequestRateLimiter::rateLimiter());
}

netlace::Parameters TMDBAPINetworkRequest::urlParameters() const {
  netlace::Parameters out = authenticatedParameters().generatedUrlParameters();

  // dynamic_cast finds the mixin across the class hierarchy at run time; a request without it gets
  // a null pointer and skips this step.
  if (const auto* l = dynamic_cast<const TMDBAPILocalizableRequest*>(this); l && l->localized()) {
    if (auto language = Locale::tmdbLangage()) {
      out["language"] = *language;
    } else {
      // A fixed "language" is removed when the locale gives none, so it is never sent alongside a
      // missing locale language.
      out.erase("language");
    }
    std::string includes;
    // For example, code "de" gives "de,en", while "en" or no code gives just "en".
    if (auto code = Locale::tmdbLanguageCode(); code && *code != "en") includes = *code + ",";
    includes += "en";
    out["include_video_language"] = includes;
    out["include_image_language"] = includes;
  }

  if (const auto* r = dynamic_cast<const TMDBAPIRegionableRequest*>(this); r && r->specifyRegion()) {
    if (auto region = Locale::tmdbRegion()) out["region"] = *region;
  }

  // Set last, so it replaces any fixed "page"; a page never set is 1.
  if (const auto* p = dynamic_cast<const TMDBAPIPagedRequest*>(this)) out["page"] = std::to_string(p->page());
  return out;
}

namespace tmdb_detail {

bool isNotFoundAnswer(const baseworks::JSONDictionary& json, int statusCode) {
  const auto* code = baseworks::find(json, "status_code");
  // Both integer kinds are checked because a JSON number may be held as either; a 34 counts as not
  // found whatever the HTTP status.
  if (code && code->is_int64() && code->get_int64() == 34) return true;
  if (code && code->is_uint64() && code->get_uint64() == 34) return true;
  // The serialized body is cut to 300 characters for the error text.
  if (statusCode < 200 || statusCode >= 300)
    throw netlace::HTTPStatusError(statusCode, "TMDB", boost::json::serialize(json).substr(0, 300));
  return false;
}

}  // namespace tmdb_detail

}  // namespace vantry
