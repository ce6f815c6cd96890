/*
 * Defines the backend request family. LumenoAPIAuthProvider and LumenoClientAuthProvider supply
 * the key and the client identifier. LumenoAPIBaseNetworkRequest turns them into the address
 * prefix and headers through urlBase and headers. LumenoAPINetworkRequest reads both values from
 * one shared client provider and sets a retry limit of 3, and the Get and Post subclasses only fix
 * the method. LumenoErrorableResult reads a backend JSON object into either a user-facing message
 * or a parsed T.
 */
#pragma once
// The backend's request family: edge functions under "functions/v<supabase>/", a bearer key and
// the installation's client identifier.

#include "baseworks/json.hpp"
#include "baseworks/construct.hpp"
#include "netlace/request.hpp"
#include "netlace/response.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vantry {

// Supplies the key that headers() writes as "Bearer <key>".
class LumenoAPIAuthProvider {
 public:
  virtual ~LumenoAPIAuthProvider() = default;
  virtual std::string lumenoAPIKey() const = 0;
};

// For an app whose key is fixed when it starts; LumenoClientAuthProviderWrapper adds a client.
class StaticLumenoAPIKey final : public LumenoAPIAuthProvider {
 public:
  explicit StaticLumenoAPIKey(std::string key) : key_(std::move(key)) {}
  std::string lumenoAPIKey() const override { return key_; }

 private:
  std::string key_;
};

// Adds the identifier that headers() sends as Authorization-Client.
class LumenoClientAuthProvider : public LumenoAPIAuthProvider {
 public:
  virtual std::string lumenoClientID() const = 0;
};

// Pairs a stored client identifier with the app's key provider.
class LumenoClientAuthProviderWrapper final : public LumenoClientAuthProvider {
 public:
  LumenoClientAuthProviderWrapper(std::string clientID, std::shared_ptr<const LumenoAPIAuthProvider> authProvider);
  // Asks the wrapped provider on every call instead of storing the key, so authProvider_ must not
  // be null.
  std::string lumenoAPIKey() const override { return authProvider_->lumenoAPIKey(); }
  std::string lumenoClientID() const override { return clientID_; }
  const std::string& clientID() const { return clientID_; }
  const std::shared_ptr<const LumenoAPIAuthProvider>& authProvider() const { return authProvider_; }

 private:
  std::string clientID_;
  std::shared_ptr<const LumenoAPIAuthProvider> authProvider_;
};

class LumenoAPIBaseNetworkRequest : public netlace::NetworkRequest {
 public:
  virtual std::string apiKey() const = 0;
  // With the default nullopt, headers() leaves out Authorization-Client.
  virtual std::optional<std::string> clientID() const { return std::nullopt; }
  // urlBase puts this number after "functions/v".
  virtual int supabaseVersion() const { return 1; }
  // Any value other than 1 adds a "v<n>_" prefix to the path.
  virtual int functionVersion() const { return 1; }

  std::string urlBase() const override;
  netlace::Headers headers() const override;
  // Timeouts are not retried, but rate-limit failures are. The number of attempts comes from
  // retryLimit, which this class does not override; the test sees 0 for a direct subclass.
  bool retryOnTimeoutFailure() const override { return false; }
  bool retryOnRateLimitExceedFailure() const override { return true; }
};

class LumenoAPINetworkRequest : public LumenoAPIBaseNetworkRequest {
 public:
  explicit LumenoAPINetworkRequest(std::shared_ptr<const LumenoClientAuthProvider> authProvider);
  const std::shared_ptr<const LumenoClientAuthProvider>& authProvider() const { return authProvider_; }
  std::string apiKey() const override { return authProvider_->lumenoAPIKey(); }
  // Always returns a value, so every request of this kind sends Authorization-Client, even when
  // the identifier is empty.
  std::optional<std::string> clientID() const override { return authProvider_->lumenoClientID(); }
  int retryLimit() const override { return 3; }

 protected:
  // Held shared so that several requests can use one provider. It is protected so subclasses can
  // read it directly.
  std::shared_ptr<const LumenoClientAuthProvider> authProvider_;
};

class LumenoAPINetworkGetRequest : public LumenoAPINetworkRequest {
 public:
  using LumenoAPINetworkRequest::LumenoAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
};

class LumenoAPINetworkPostRequest : public LumenoAPINetworkRequest {
 public:
  using LumenoAPINetworkRequest::LumenoAPINetworkRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::POST; }
};

// A backend answer: a message meant for the user, or the parsed value.
template <baseworks::JSONConstructible T>
class LumenoErrorableResult {
 public:
  // Holds the text from "user_error_message".
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };

  // "user_error_message" holding a text wins over everything else in the object.
  explicit LumenoErrorableResult(const baseworks::JSONDictionary& json) : value_(read(json)) {}
  static LumenoErrorableResult error(std::string message) { return LumenoErrorableResult(Error{std::move(message)}); }
  static LumenoErrorableResult success(T object) { return LumenoErrorableResult(std::move(object)); }

  // Exactly one of errorMessage() and object() returns non-null.
  bool isError() const { return std::holds_alternative<Error>(value_); }
  const std::string* errorMessage() const {
    const auto* e = std::get_if<Error>(&value_);
    return e ? &e->message : nullptr;
  }
  // Returns null for an error result. Otherwise it returns a pointer into this result, valid only
  // while the result lives.
  const T* object() const { return std::get_if<T>(&value_); }
  // The object, or a baseworks::TextError with the user-facing message.
  const T& get() const;

 private:
  // Used only by the error() and success() factories, so a result is built either from JSON or
  // from a known case.
  explicit LumenoErrorableResult(Error e) : value_(std::move(e)) {}
  explicit LumenoErrorableResult(T t) : value_(std::move(t)) {}
  static std::variant<Error, T> read(const baseworks::JSONDictionary& json) {
    // Only a string value counts here, and an empty string still makes an error. Null or a number
    // falls through to T, so T's own parse exceptions leave the public constructor.
    if (auto message = baseworks::string(json, "user_error_message")) return Error{*message};
    return T(json);
  }
  std::variant<Error, T> value_;
};

}  // namespace vantry

#include "baseworks/text.hpp"

template <baseworks::JSONConstructible T>
const T& vantry::LumenoErrorableResult<T>::get() const {
  // Throws for the error case, so callers that only want the value can let the message propagate.
  if (const auto* e = std::get_if<Error>(&value_)) throw baseworks::TextError(e->message);
  return std::get<T>(value_);
}
