#pragma once
// An IPTV login as the app holds it: the server address the user typed, a user name and a password.
// The kit never stores it; every request is built from one.

#include <memory>
#include <string>

namespace vantry {

class IPTVAccount {
 public:
  virtual ~IPTVAccount() = default;
  virtual std::string url() const = 0;
  virtual std::string username() const = 0;
  virtual std::string password() const = 0;

  // Host, user name and password joined by "-": the key of the account's rate limiter.
  std::string combinedKey() const;
};

// The decoded host of an address, or the whole text when it has none (or does not parse).
std::string hostFromURL(const std::string& url);

// A plain account value, for callers that have the three texts at hand (tools, tests).
class IPTVAccountCredentials final : public IPTVAccount {
 public:
  IPTVAccountCredentials(std::string url, std::string username, std::string password)
      : url_(std::move(url)), username_(std::move(username)), password_(std::move(password)) {}
  std::string url() const override { return url_; }
  std::string username() const override { return username_; }
  std::string password() const override { return password_; }

 private:
  std::string url_;
  std::string username_;
  std::string password_;
};

}  // namespace vantry
