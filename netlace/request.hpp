#pragma once
// The request contract: a request is an immutable value that describes one HTTP exchange. The
// engine works on the PreparedRequest that url() builds from it.

#include "baseworks/construct.hpp"
#include "baseworks/json.hpp"
#include "netlace/limiter.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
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

// A request body that could not be read while it was sent: a file that cannot be opened or read,
// a caller's reader that failed or gave fewer bytes than it promised. Never retried.
class RequestBodyError : public std::runtime_error {
 public:
  explicit RequestBodyError(const std::string& why) : std::runtime_error(why) {}
};

// Gives the next bytes of a streamed form part: fills at most `capacity` bytes at `buffer` and
// returns how many, 0 only at the end. Called on the transfer thread while the part is sent; throws
// to abort the exchange (the exception reaches the caller).
using PartReader = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// The bytes of one form part: held in memory, or read while the exchange sends them (a file, a
// caller's reader). The size is known in advance, so the body goes out with a Content-Length.
class FormPartContent {
 public:
  // Bytes in memory, shared by copies of the content (and of the request), never copied.
  static FormPartContent bytes(std::string bytes);
  static FormPartContent bytes(std::shared_ptr<const std::string> bytes);
  // A file: its size is read now (throws RequestBodyError naming the file when it cannot be
  // opened); it is opened again for every attempt and read as it is sent.
  static FormPartContent file(const std::filesystem::path& path);
  // `open` gives a reader from the first byte; it is called for every attempt (and whenever libcurl
  // rewinds the body), so a retry sends the whole part again.
  static FormPartContent reader(std::uint64_t size, std::function<PartReader()> open);
  // A reader that can be read only once: once sending has begun, the exchange is not retried.
  static FormPartContent readerOnce(std::uint64_t size, PartReader reader);

  std::uint64_t size() const { return size_; }
  // The bytes, when they are held in memory.
  const std::string* heldBytes() const { return bytes_.get(); }
  // Whether open() gives a reader from the first byte (false once a once-only reader was taken).
  bool canRestart() const;
  // A reader from the first byte; throws RequestBodyError when there is none (a once-only reader
  // taken before) or the source cannot be opened.
  PartReader open() const;

 private:
  std::uint64_t size_ = 0;
  std::shared_ptr<const std::string> bytes_;
  std::function<PartReader()> open_;
  std::shared_ptr<std::atomic<bool>> taken_;  // once-only readers
};

// One part of a multipart/form-data body. In the name and the file name, double quotes, carriage
// returns and line feeds are sent as "_", so neither can end its header line.
struct FormPart {
  std::string name;
  FormPartContent content;
  std::optional<std::string> filename;
  std::optional<std::string> contentType;  // absent: libcurl's choice (none for a plain field)

  static FormPart field(std::string name, std::string value);
};

// None, a JSON object, raw bytes with their content type, or a multipart form whose parts libcurl
// writes (with a boundary of its own) while it reads them.
class NetworkRequestBody {
 public:
  NetworkRequestBody() = default;
  static NetworkRequestBody json(baseworks::JSONDictionary object);
  static NetworkRequestBody data(std::string bytes, std::string contentType);
  static NetworkRequestBody multipart(std::vector<FormPart> parts);

  bool isNone() const { return std::holds_alternative<std::monostate>(content_); }
  const baseworks::JSONDictionary* jsonObject() const { return std::get_if<baseworks::JSONDictionary>(&content_); }
  const std::vector<FormPart>* formParts() const { return std::get_if<std::vector<FormPart>>(&content_); }
  // The bytes sent on the wire (nothing for a form, which is written while it is sent).
  std::string encoded() const;
  // Absent for a form: libcurl writes "multipart/form-data" with its boundary.
  std::optional<std::string> contentType() const;

 private:
  struct Data {
    std::string bytes;
    std::string contentType;
  };
  std::variant<std::monostate, baseworks::JSONDictionary, Data, std::vector<FormPart>> content_;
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
  // Sent instead of `body` when set. A form exchange never uses the response caches.
  std::shared_ptr<const std::vector<FormPart>> form;
  // Upload progress of the current attempt, on the transfer thread: body bytes sent and the body's
  // size. `sent` never decreases within an attempt; a retry starts again from 0; a sent body ends
  // with sent == total. It must not block; a throw aborts the exchange.
  std::function<void(std::uint64_t sent, std::uint64_t total)> uploadProgress;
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
