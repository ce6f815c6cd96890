#pragma once
// The app's Put.io login as requests see it. The kit never stores a token: a request keeps a shared
// reference to the app's holder and reads the token each time it builds its query, so a token
// replaced by the app is used by the next request.

#include <string>
#include <utility>

namespace vantry {

class PutioAPIAuthIdentificationProvider {
 public:
  virtual ~PutioAPIAuthIdentificationProvider() = default;
  // The OAuth access token of the user's Put.io login.
  virtual std::string authorizationToken() const = 0;
};

// A token that never changes for the holder's lifetime (a tool's --token, a test's login).
class StaticPutioAPIToken final : public PutioAPIAuthIdentificationProvider {
 public:
  explicit StaticPutioAPIToken(std::string token) : token_(std::move(token)) {}
  std::string authorizationToken() const override { return token_; }

 private:
  std::string token_;
};

}  // namespace vantry
