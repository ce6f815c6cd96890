#pragma once
// The TMDB request family: one base address, JSON headers, the app's key in the query, one shared
// rate limiter, and optional language, region and page parameters switched on by small mixins.

#include "baseworks/json.hpp"
#include "netlace/errors.hpp"
#include "netlace/limiter.hpp"
#include "netlace/request.hpp"
#include "netlace/response.hpp"

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vantry {

// Implemented by the app; the key is read each time a request is assembled and kept nowhere else.
class TMDBAPIKeyProvider {
 public:
  virtual ~TMDBAPIKeyProvider() = default;
  virtual std::string apiKey() const = 0;
};

// For an app whose key is fixed when it starts.
class StaticTMDBAPIKey final : public TMDBAPIKeyProvider {
 public:
  explicit StaticTMDBAPIKey(std::string key) : key_(std::move(key)) {}
  std::string apiKey() const override { return key_; }

 private:
  std::string key_;
};

// A value printed into one query entry (found by ADL: parameterValue(value)).
template <class T>
concept TMDBAPIParameterValueConvertible = requires(const T& t) {
  { parameterValue(t) } -> std::convertible_to<std::string>;
};
// A value that expands to several query entries, in order (parameterElements(value)).
template <class T>
concept TMDBAPIParameterElementsConvertible = requires(const T& t) {
  { parameterElements(t) } -> std::convertible_to<std::vector<std::pair<std::string, std::string>>>;
};
// A value naming a query key (parameterKey(value)); nothing in the kit uses one yet.
template <class T>
concept TMDBAPIParameterKeyConvertible = requires(const T& t) {
  { parameterKey(t) } -> std::convertible_to<std::string>;
};

enum class TMDBAPILanguage { eng };
std::string_view rawValue(TMDBAPILanguage language);
std::string parameterValue(TMDBAPILanguage language);

// The query text of plain values.
inline std::string parameterText(const std::string& v) { return v; }
inline std::string parameterText(const char* v) { return v; }
inline std::string parameterText(bool v) { return v ? "true" : "false"; }
template <std::integral I>
  requires(!std::same_as<I, bool>)
std::string parameterText(I v) {
  return std::to_string(v);
}
template <TMDBAPIParameterValueConvertible T>
std::string parameterText(const T& v) {
  return parameterValue(v);
}

struct TMDBAPIAuthenticatedParameters {
  // Throws std::invalid_argument when the provider is missing.
  explicit TMDBAPIAuthenticatedParameters(std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                                          netlace::Parameters parameters = {});

  std::shared_ptr<const TMDBAPIKeyProvider> authProvider;
  netlace::Parameters parameters;

  // The fixed parameters with "api_key" set to the provider's current key.
  netlace::Parameters generatedUrlParameters() const;
};

struct TMDBAPINetworkRequestRateLimiter {
  // 30 requests per one-second window, shared by every TMDB request, created once.
  static const std::shared_ptr<netlace::FrequencyRateLimiter>& rateLimiter();
};

class TMDBAPINetworkRequest : public netlace::NetworkRequest {
 public:
  virtual const TMDBAPIAuthenticatedParameters& authenticatedParameters() const = 0;

  std::string urlBase() const override;
  netlace::Headers headers() const override { return jsonHeaders(); }
  // Fixed parameters and key, then language, region and page from the mixins the request has.
  netlace::Parameters urlParameters() const override;
  netlace::RateLimitType rateLimiterType() const override;
  int retryLimit() const override { return 0; }
  bool retryOnRateLimitExceedFailure() const override { return true; }
  bool retryOnTimeoutFailure() const override { return false; }
};

class TMDBAPINetworkGetRequest : public TMDBAPINetworkRequest {
 public:
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
};

// Mixins detected by the parameter assembly.
class TMDBAPILocalizableRequest {
 public:
  virtual ~TMDBAPILocalizableRequest() = default;
  bool localized() const { return localized_; }
  void setLocalized(bool value) { localized_ = value; }

 private:
  bool localized_ = false;
};

class TMDBAPIRegionableRequest {
 public:
  virtual ~TMDBAPIRegionableRequest() = default;
  bool specifyRegion() const { return specifyRegion_; }
  void setSpecifyRegion(bool value) { specifyRegion_ = value; }

 private:
  bool specifyRegion_ = false;
};

class TMDBAPIPagedRequest {
 public:
  virtual ~TMDBAPIPagedRequest() = default;
  int page() const { return page_; }
  void setPageValue(int value) { page_ = value; }

 private:
  int page_ = 1;
};

// The copy-returning operations, written once for each concrete request type.
template <class Self>
class TMDBAPILocalizable : public TMDBAPILocalizableRequest {
 public:
  Self enableLocalization() const {
    Self copy = static_cast<const Self&>(*this);
    copy.setLocalized(true);
    return copy;
  }
};

template <class Self>
class TMDBAPIRegionable : public TMDBAPIRegionableRequest {
 public:
  Self enableRegionization() const {
    Self copy = static_cast<const Self&>(*this);
    copy.setSpecifyRegion(true);
    return copy;
  }
};

template <class Self>
class TMDBAPIPaged : public TMDBAPIPagedRequest {
 public:
  Self setPage(int page) const {
    Self copy = static_cast<const Self&>(*this);
    copy.setPageValue(page);
    return copy;
  }
};

// A list answer that knows which page it holds (from 1) and how many pages the server has.
class TMDBAPIPaginatedResponse {
 public:
  virtual ~TMDBAPIPaginatedResponse() = default;
  virtual int page() const = 0;
  virtual int pagesCount() const = 0;
};

// The result of a details request: the record, or notFound for TMDB's "status_code" 34.
template <class T>
class TMDBResult {
 public:
  static TMDBResult object(T value) { return TMDBResult(std::move(value)); }
  static TMDBResult notFound() { return TMDBResult(); }

  bool isNotFound() const { return !value_.has_value(); }
  const std::optional<T>& object() const { return value_; }
  bool operator==(const TMDBResult&) const = default;

 private:
  TMDBResult() = default;
  explicit TMDBResult(T value) : value_(std::move(value)) {}
  std::optional<T> value_;
};

template <class T>
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBResult<T>& r) {
  if (r.isNotFound()) {
    v = boost::json::object{{"notFound", boost::json::object{}}};
  } else {
    v = boost::json::object{{"object", boost::json::object{{"_0", boost::json::value_from(*r.object())}}}};
  }
}

template <class T>
TMDBResult<T> tag_invoke(boost::json::value_to_tag<TMDBResult<T>>, const boost::json::value& v) {
  const auto& o = v.as_object();
  if (o.contains("notFound")) return TMDBResult<T>::notFound();
  if (const auto* obj = o.if_contains("object")) return TMDBResult<T>::object(boost::json::value_to<T>(obj->as_object().at("_0")));
  throw baseworks::InvalidValueError("TMDBResult", "neither \"object\" nor \"notFound\"");
}

namespace tmdb_detail {
// Throws HTTPStatusError for a non-2xx answer that is not TMDB's "not found" code.
bool isNotFoundAnswer(const baseworks::JSONDictionary& json, int statusCode);
}  // namespace tmdb_detail

// Result construction of the details requests, which read TMDB's error answers themselves.
template <baseworks::JSONConstructible T>
struct TMDBAPIDetailsResponse {
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::json;
  using ObjectType = T;
  using ReturnType = TMDBResult<T>;
  static ReturnType constructResponse(const boost::json::value& json, int statusCode = 200) {
    const auto* object = json.if_object();
    if (!object) {
      if (statusCode < 200 || statusCode >= 300)
        throw netlace::HTTPStatusError(statusCode, "TMDB", boost::json::serialize(json).substr(0, 300));
      throw netlace::ObjectConstructionError("expected a JSON object");
    }
    if (tmdb_detail::isNotFoundAnswer(*object, statusCode)) return ReturnType::notFound();
    return ReturnType::object(T(*object));
  }
};

// Result construction of the list requests: a JSON object read into the response record.
template <baseworks::JSONConstructible T>
using TMDBAPIObjectResponse = netlace::ObjectConstructibleResponse<T>;

}  // namespace vantry
