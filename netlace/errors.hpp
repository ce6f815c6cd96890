#pragma once
// Errors thrown by the networking layer. Addresses in messages are redacted: no query values, no
// user information, so credentials carried in an address never reach an error text.

#include <stdexcept>
#include <string>

namespace netlace {

// Scheme, host, port and path of an address; the query and user information become "***".
std::string redactedURL(const std::string& url);

class NetworkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class InvalidURLError : public NetworkError {
 public:
  explicit InvalidURLError(const std::string& why) : NetworkError("invalid request address: " + why) {}
};

// A non-2xx answer that the request does not read itself.
class HTTPStatusError : public NetworkError {
 public:
  HTTPStatusError(int statusCode, const std::string& url, std::string bodyExcerpt);
  int statusCode() const noexcept { return statusCode_; }
  const std::string& bodyExcerpt() const noexcept { return bodyExcerpt_; }

 private:
  int statusCode_;
  std::string bodyExcerpt_;
};

class TransportError : public NetworkError {
 public:
  enum class Kind { connection, timeout, truncated, tooLarge, redirect, tls, cancelled, other };
  TransportError(Kind kind, int curlCode, const std::string& message) : NetworkError(message), kind_(kind), curlCode_(curlCode) {}
  Kind kind() const noexcept { return kind_; }
  int curlCode() const noexcept { return curlCode_; }

 private:
  Kind kind_;
  int curlCode_;
};

// The body decoded, but is not of the shape the result needs (for example an array for an object).
class ObjectConstructionError : public std::runtime_error {
 public:
  ObjectConstructionError() : std::runtime_error("the response body does not have the expected shape") {}
  explicit ObjectConstructionError(const std::string& detail)
      : std::runtime_error("the response body does not have the expected shape: " + detail) {}
};

// The body could not be decoded at all (invalid or truncated JSON, malformed XML).
class ResponseDecodingError : public std::runtime_error {
 public:
  explicit ResponseDecodingError(const std::string& why) : std::runtime_error("could not decode the response body: " + why) {}
};

}  // namespace netlace
