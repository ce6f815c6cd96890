#pragma once
// Errors thrown by the networking layer. Addresses in messages are redacted: no query values, no
// user information, so credentials carried in an address never reach an error text.

#include <stdexcept>
#include <string>
#include <vector>

namespace netlace {

// Scheme, host, port and path of an address; the query and user information become "***".
std::string redactedURL(const std::string& url);
// The same, with every path segment that equals one of `secrets` (once percent-decoded) also "***":
// some services carry the login in the path.
std::string redactedURL(const std::string& url, const std::vector<std::string>& secrets);

// The text with every occurrence of a secret replaced by "***", for texts that leave the library
// (error excerpts, logs). Values under four characters are masked only where they stand alone
// (between characters that are not letters or digits), so that they do not eat ordinary words.
std::string maskingSecrets(std::string text, const std::vector<std::string>& secrets);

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
