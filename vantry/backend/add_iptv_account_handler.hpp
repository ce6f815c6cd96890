#pragma once
// Proves an IPTV (Xtream) login before it is stored on the backend: checks the address, asks the
// provider for the account information and looks for the oldest content item. When the login as
// typed fails, repaired variants of the address (scheme typos, surrounding blanks, a dot typed for
// the port colon, a pasted playlist address carrying the credentials, ...) are tried and the first
// that works is used. Every function blocks its thread and sends its requests strictly one after
// another; none keeps state between calls.

#include "netlace/session.hpp"
#include "vantry/backend/account_requests.hpp"
#include "vantry/iptv/account.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantry::LumenoAddIPTVAccountRequestHandler {

// A login candidate; equal candidates (all three texts) collapse.
class IPTVLoginCandidate final : public IPTVAccount {
 public:
  IPTVLoginCandidate(std::string url, std::string username, std::string password)
      : url_(std::move(url)), username_(std::move(username)), password_(std::move(password)) {}
  std::string url() const override { return url_; }
  std::string username() const override { return username_; }
  std::string password() const override { return password_; }
  bool operator==(const IPTVLoginCandidate& o) const {
    return url_ == o.url_ && username_ == o.username_ && password_ == o.password_;
  }

 private:
  std::string url_;
  std::string username_;
  std::string password_;
};

// A login that works and the time stamp (seconds since 1970) of its oldest content item.
struct WorkingLogin {
  IPTVLoginCandidate account;
  std::int64_t firstVideoAdded = 0;
};

// Validates the login, repairing it when it fails as typed, then stores the working login on the
// backend. A login that cannot be made to work gives error(message:) with the user-facing text and
// sends nothing to the backend; a failure of the backend request itself is thrown.
LumenoErrorableResult<LumenoAddAccountResponse> addIPTVAccount(
    const std::string& url, const std::string& username, const std::string& password, const std::string& nickname,
    const std::optional<std::string>& passcode, bool skipMasterAccountCheck,
    std::shared_ptr<const LumenoClientAuthProvider> authProvider,
    netlace::Session& session = netlace::Session::shared());

// The login with repair alone, for validating a login without storing it. Throws
// baseworks::TextError carrying the user-facing message of the login as typed.
WorkingLogin loginWithRepair(const IPTVLoginCandidate& candidate, netlace::Session& session = netlace::Session::shared());

// The steps, exposed so that callers and tests can reason about them.
//
// Throws baseworks::TextError when the address does not parse or names an M3U playlist.
void entryCheck(const IPTVLoginCandidate& candidate);
// The message of a failing or inactive account information answer; never throws.
std::optional<std::string> credentialCheck(const IPTVLoginCandidate& candidate, netlace::Session& session);
// The oldest positive time stamp of the films, else of the live channels; never throws.
std::optional<std::int64_t> firstContentTime(const IPTVLoginCandidate& candidate, netlace::Session& session);
// Repaired variants of the candidate, each once, without the candidate itself, in the order tried.
std::vector<IPTVLoginCandidate> repairCandidates(const IPTVLoginCandidate& candidate);

}  // namespace vantry::LumenoAddIPTVAccountRequestHandler

template <>
struct std::hash<vantry::LumenoAddIPTVAccountRequestHandler::IPTVLoginCandidate> {
  std::size_t operator()(const vantry::LumenoAddIPTVAccountRequestHandler::IPTVLoginCandidate& c) const noexcept;
};
