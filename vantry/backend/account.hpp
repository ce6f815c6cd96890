#pragma once
// The user's master account on the backend and its linked media sources (IPTV logins, Put.io logins,
// WebDAV servers): read from the backend's JSON, written and read back in the field-keyed form the
// app persists, and the short texts the app shows for them.

#include "baseworks/json.hpp"
#include "vantry/iptv/account.hpp"
#include "vantry/putio/auth_provider.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vantry {

// The encoded form of an account kind names zero or several kinds.
class LumenoAccountTypeMismatchError : public std::runtime_error {
 public:
  LumenoAccountTypeMismatchError() : std::runtime_error("Invalid number of keys found, expected one.") {}
};

class LumenoIPTVAccount final : public IPTVAccount {
 public:
  LumenoIPTVAccount(std::string id, std::string url, std::string username, std::string password, std::string serverID,
                    std::string nickname);
  // Backend form: "id", "url", "nickname", "username", "password", "server_id", all mandatory texts.
  explicit LumenoIPTVAccount(const baseworks::JSONDictionary& json);

  const std::string& id() const { return id_; }
  std::string url() const override { return url_; }
  const std::string& nickname() const { return nickname_; }
  std::string username() const override { return username_; }
  std::string password() const override { return password_; }
  const std::string& serverID() const { return serverID_; }

  // The address's percent-encoded host, or the whole address when it has none.
  std::string shortHost() const;
  std::string usernameAtHost() const;

  bool operator==(const LumenoIPTVAccount& other) const;

 private:
  std::string id_;
  std::string url_;
  std::string nickname_;
  std::string username_;
  std::string password_;
  std::string serverID_;
};

class LumenoPutioAccount final : public PutioAPIAuthIdentificationProvider {
 public:
  LumenoPutioAccount(std::string id, std::string serverID, std::string nickname, std::int64_t putioAccountID,
                     std::string accessToken);
  // Backend form: "id", "nickname", "server_id", "session_token" (texts) and "account_id" (integer,
  // numeric texts accepted), all mandatory.
  explicit LumenoPutioAccount(const baseworks::JSONDictionary& json);

  const std::string& id() const { return id_; }
  const std::string& nickname() const { return nickname_; }
  const std::string& serverID() const { return serverID_; }
  std::int64_t putioAccountID() const { return putioAccountID_; }
  const std::string& accessToken() const { return accessToken_; }
  std::string authorizationToken() const override { return accessToken_; }

  bool operator==(const LumenoPutioAccount& other) const;

 private:
  std::string id_;
  std::string nickname_;
  std::string serverID_;
  std::int64_t putioAccountID_ = 0;
  std::string accessToken_;
};

class LumenoWebDAVAccount {
 public:
  LumenoWebDAVAccount(std::string id, std::string nickname, std::string serverID, std::string serverURL,
                      std::string username, std::string password);
  // Backend form: "id", "nickname", "server_id", "server_url", "username", "password", mandatory texts.
  explicit LumenoWebDAVAccount(const baseworks::JSONDictionary& json);

  const std::string& id() const { return id_; }
  const std::string& nickname() const { return nickname_; }
  const std::string& serverID() const { return serverID_; }
  const std::string& serverURL() const { return serverURL_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }

  // The server address's decoded host, or the whole address when it has none.
  std::string renderableServerURL() const;

  bool operator==(const LumenoWebDAVAccount& other) const = default;

 private:
  std::string id_;
  std::string nickname_;
  std::string serverID_;
  std::string serverURL_;
  std::string username_;
  std::string password_;
};

class LumenoAccountType {
 public:
  enum class Kind { iptv = 0, putio = 1, webdav = 2 };

  static LumenoAccountType iptv(LumenoIPTVAccount account) { return LumenoAccountType(std::move(account)); }
  static LumenoAccountType putio(LumenoPutioAccount account) { return LumenoAccountType(std::move(account)); }
  static LumenoAccountType webdav(LumenoWebDAVAccount account) { return LumenoAccountType(std::move(account)); }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  bool isIPTV() const { return kind() == Kind::iptv; }
  bool isPutio() const { return kind() == Kind::putio; }
  bool isWebDAV() const { return kind() == Kind::webdav; }

  // The payload of that kind, or null.
  const LumenoIPTVAccount* iptvAccount() const { return std::get_if<LumenoIPTVAccount>(&payload_); }
  const LumenoPutioAccount* putioAccount() const { return std::get_if<LumenoPutioAccount>(&payload_); }
  const LumenoWebDAVAccount* webdavAccount() const { return std::get_if<LumenoWebDAVAccount>(&payload_); }
  const std::variant<LumenoIPTVAccount, LumenoPutioAccount, LumenoWebDAVAccount>& payload() const { return payload_; }

  bool operator==(const LumenoAccountType& other) const = default;

 private:
  template <class Payload>
  explicit LumenoAccountType(Payload payload) : payload_(std::move(payload)) {}
  std::variant<LumenoIPTVAccount, LumenoPutioAccount, LumenoWebDAVAccount> payload_;
};

// "iptv", "putio" or "webdav".
std::string rawValue(LumenoAccountType::Kind kind);

class LumenoAccount {
 public:
  explicit LumenoAccount(LumenoAccountType type) : type_(std::move(type)) {}

  const LumenoAccountType& type() const { return type_; }
  const std::string& id() const;
  const std::string& nickname() const;
  const std::string& serverID() const;
  // The IPTV payload, absent for the other kinds.
  std::optional<LumenoIPTVAccount> iptvAccount() const;
  // id "_" serverID.
  std::string combinedKey() const;
  // IPTV: the address's host; Put.io: "<account number>@put.io"; WebDAV: the server's host.
  std::string uniqueIdentifier() const;
  // IPTV: user@host; Put.io: the unique identifier; WebDAV: user@host.
  std::string userIdentificationTitle() const;

  bool operator==(const LumenoAccount& other) const = default;

 private:
  LumenoAccountType type_;
};

class LumenoMasterAccount {
 public:
  LumenoMasterAccount(std::string id, std::int64_t passcode, std::vector<LumenoAccount> accounts);
  // Backend form: "id" (text) and "passcode" (JSON number) mandatory; "iptv_accounts",
  // "putio_accounts", "webdav_accounts" arrays (absent: none). One malformed entry fails the whole.
  explicit LumenoMasterAccount(const baseworks::JSONDictionary& json);

  const std::string& id() const { return id_; }
  std::int64_t passcode() const { return passcode_; }
  // IPTV accounts first, then Put.io, then WebDAV, each in the backend's order.
  const std::vector<LumenoAccount>& accounts() const { return accounts_; }

  bool operator==(const LumenoMasterAccount& other) const = default;

 private:
  std::string id_;
  std::int64_t passcode_ = 0;
  std::vector<LumenoAccount> accounts_;
};

// Field-keyed encoded forms (the app's persisted form). An account kind is written as
// {"iptv": {"_0": {...}}} (or "putio", "webdav").
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoIPTVAccount& account);
LumenoIPTVAccount tag_invoke(boost::json::value_to_tag<LumenoIPTVAccount>, const boost::json::value& json);
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoPutioAccount& account);
LumenoPutioAccount tag_invoke(boost::json::value_to_tag<LumenoPutioAccount>, const boost::json::value& json);
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoWebDAVAccount& account);
LumenoWebDAVAccount tag_invoke(boost::json::value_to_tag<LumenoWebDAVAccount>, const boost::json::value& json);
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoAccountType& type);
// Throws LumenoAccountTypeMismatchError unless exactly one known kind is named.
LumenoAccountType tag_invoke(boost::json::value_to_tag<LumenoAccountType>, const boost::json::value& json);
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoAccount& account);
LumenoAccount tag_invoke(boost::json::value_to_tag<LumenoAccount>, const boost::json::value& json);
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoMasterAccount& account);
LumenoMasterAccount tag_invoke(boost::json::value_to_tag<LumenoMasterAccount>, const boost::json::value& json);

}  // namespace vantry

template <>
struct std::hash<vantry::LumenoIPTVAccount> {
  std::size_t operator()(const vantry::LumenoIPTVAccount& a) const noexcept;
};
template <>
struct std::hash<vantry::LumenoPutioAccount> {
  std::size_t operator()(const vantry::LumenoPutioAccount& a) const noexcept;
};
template <>
struct std::hash<vantry::LumenoWebDAVAccount> {
  std::size_t operator()(const vantry::LumenoWebDAVAccount& a) const noexcept;
};
template <>
struct std::hash<vantry::LumenoAccountType> {
  std::size_t operator()(const vantry::LumenoAccountType& t) const noexcept;
};
template <>
struct std::hash<vantry::LumenoAccount> {
  std::size_t operator()(const vantry::LumenoAccount& a) const noexcept;
};
template <>
struct std::hash<vantry::LumenoMasterAccount> {
  std::size_t operator()(const vantry::LumenoMasterAccount& a) const noexcept;
};
