#pragma once
// The request contract: a request is an immutable value that describes one HTTP exchange. The
// engine works on the PreparedRequest that url() builds from it.

#include "baseworks/construct.hpp"
#include "baseworks/json.hpp"
#include "netlace/limiter.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace netlace {

enum class NetworkMethod { GET, POST, PUT, DELETE, PATCH, HEAD };
std::string_view methodName(NetworkMethod method);

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Header names that carry credentials ("Authorization", "X-Api-Key", "Cookie", ...).
bool isCredentialHeaderName(std::string_view name);
// Query entries and JSON body fields whose values are credentials (the above, "password", "sig"...).
bool isCredentialFieldName(std::string_view name);

// Query entries, in key order; values are already printable texts.
using Parameters = std::map<std::string, std::string>;
// Header names compare without case, so setting "authorization" replaces "Authorization".
using Headers = std::map<std::string, std::string, CaseInsensitiveLess>;

// None, a JSON object, or raw bytes with their content type (multipart forms are built as bytes).
class NetworkRequestBody {
 public:
  NetworkRequestBody() = default;
  static NetworkRequestBody json(baseworks::JSONDictionary object);
  static NetworkRequestBody data(std::string bytes, std::string contentType);

  bool isNone() const { return std::holds_alternative<std::monostate>(content_); }
  const baseworks::JSONDictionary* jsonObject() const { return std::get_if<baseworks::JSONDictionary>(&content_); }
  // The bytes sent on the wire.
  std::string encoded() const;
  std::optional<std::string> contentType() const;

 private:
  struct Data {
    std::string bytes;
    std::string contentType;
  };
  std::variant<std::monostate, baseworks::JSONDictionary, Data> content_;
};

struct NetworkRequestCache {
  std::optional<double> lifetime;  // seconds; absent means not cached
  static NetworkRequestCache none() { return {}; }
  static NetworkRequestCache seconds(double s) { return {s}; }
  bool operator==(const NetworkRequestCache&) const = default;
};

class RateLimitType {
 public:
  static RateLimitType none() { return {}; }
  static RateLimitType timed(std::shared_ptr<TimedLimiter> limiter) { return RateLimitType(std::move(limiter)); }
  static RateLimitType frequency(std::shared_ptr<FrequencyRateLimiter> limiter) { return RateLimitType(std::move(limiter)); }
  const std::shared_ptr<RateLimiter>& limiter() const { return limiter_; }
  bool isNone() const { return !limiter_; }

 private:
  RateLimitType() = default;
  explicit RateLimitType(std::shared_ptr<RateLimiter> l) : limiter_(std::move(l)) {}
  std::shared_ptr<RateLimiter> limiter_;
};

// What a middleware sees of a response.
struct ResponseInfo {
  int statusCode = 0;
  Headers headers;
  std::string url;  // redacted
  bool fromCache = false;
};

class NetworkResponseMiddleware {
 public:
  virtual ~NetworkResponseMiddleware() = default;
  virtual void interceptingResponse(const ResponseInfo& response) const = 0;
};
using Middlewares = std::vector<std::shared_ptr<const NetworkResponseMiddleware>>;

// Receives the body bytes of a successful answer as they arrive (on the transfer thread).
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void write(std::string_view chunk) = 0;  // may throw to abort the exchange
  virtual void finish() = 0;                       // the body is complete; may throw
};

struct PreparedRequest {
  NetworkMethod method = NetworkMethod::GET;
  std::string url;
  Headers headers;
  std::string body;
  std::optional<double> cacheLifetime;
  int retryLimit = 0;
  bool retryOnTimeoutFailure = false;
  bool retryOnRateLimitExceedFailure = false;
  std::optional<double> timeoutLimit;
  RateLimitType rateLimiter = RateLimitType::none();
  Middlewares middlewares;
  bool readsErrorAnswers = false;
  std::optional<std::size_t> maxBodyBytes;
  // When set, a 2xx body streams into a fresh sink per attempt instead of being buffered.
  std::function<std::shared_ptr<BodySink>()> sinkFactory;
  // Credentials the request carries outside the query, headers and body (path segments): they are
  // redacted from every address and text that an error shows.
  std::vector<std::string> secrets;
  // False for answers that echo a credential: they may be kept in memory, never on disk.
  bool mayStoreOnDisk = true;
  // Ask the server again even when a stored answer is still fresh (a conditional request when the
  // disk cache holds one): the per-call form of the session's refresh.
  bool revalidateCache = false;

  // Method, address, body and a digest of the credential headers: answers given to one identity are
  // never served to another, and the key holds no header in clear.
  std::string cacheKey() const;
};

class NetworkRequest {
 public:
  virtual ~NetworkRequest() = default;

  virtual std::string urlBase() const = 0;
  virtual std::string urlPath() const = 0;
  virtual Parameters urlParameters() const { return {}; }
  virtual Headers headers() const { return {}; }
  virtual NetworkMethod method() const = 0;
  virtual NetworkRequestBody body() const { return {}; }
  virtual NetworkRequestCache cacheType() const { return NetworkRequestCache::none(); }
  virtual int retryLimit() const { return 0; }
  virtual bool retryOnTimeoutFailure() const { return false; }
  virtual bool retryOnRateLimitExceedFailure() const { return true; }
  virtual std::optional<double> timeoutLimit() const { return std::nullopt; }
  virtual RateLimitType rateLimiterType() const { return RateLimitType::none(); }
  virtual Middlewares responseMiddlewares() const { return {}; }
  // A request that reads non-2xx answers itself gets their body instead of an HTTPStatusError.
  virtual bool readsErrorAnswers() const { return false; }
  // A larger cap on the decoded body for requests that expect huge answers.
  virtual std::optional<std::size_t> maxResponseBytes() const { return std::nullopt; }
  // Credentials carried in the address's path, to be redacted wherever the address is shown.
  virtual std::vector<std::string> secretValues() const { return {}; }
  // False when the answer repeats a credential (a password, a token): it is then never written to
  // the disk cache, whatever its lifetime.
  virtual bool mayStoreOnDisk() const { return true; }

  // Builds the prepared request; throws InvalidURLError when the address does not parse.
  PreparedRequest url() const;

  static Headers jsonHeaders();
};

// The address plus the query entries (appended to any query it already has), percent-encoded.
// Throws InvalidURLError when the address is not an absolute http or https address.
std::string urlWithURLString(const std::string& urlString, const Parameters& urlParams);

// The encoded form of a value as a dictionary.
template <class T>
baseworks::JSONDictionary dictionary(const T& encodable) {
  return baseworks::encodedDictionary(encodable);
}

// What a path segment keeps unescaped: the RFC 3986 unreserved characters only (credentials, ids:
// "+", "&", ";", "@" reach the server as typed), or all the characters a segment allows
// (unreserved plus ":@!$&'()*+,;=").
enum class PathSegmentCharacters { unreserved, segment };

// Outside text (ids, codes, tokens, credentials) placed in a path as exactly one segment: "/", "?",
// "#", "%" and everything not kept are percent-encoded, and a text that is "." or ".." becomes %2E
// each, so the text can neither add a query nor climb the path.
std::string encodedPathSegment(std::string_view text, PathSegmentCharacters kept = PathSegmentCharacters::unreserved);
// The same for a text whose "/" separate segments: each piece encoded as above, the slashes kept.
std::string encodedPathSegments(std::string_view text, PathSegmentCharacters kept = PathSegmentCharacters::unreserved);

}  // namespace netlace
