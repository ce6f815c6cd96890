/*
 * Declares the request types for the backend's account functions and the result types their
 * answers are read into. Each request names its function path and version, and each post also
 * builds a JSON body. LumenoAPIErrorablePostRequest wraps the answer type, so a refusal meant for
 * the user arrives as a message instead of an object. The add requests answer with
 * LumenoAddAccountResponse, the update and delete requests with the master account as it stands
 * afterwards, and LumenoUnlinkDeviceRequest with a new client identity.
 * LumenoInitiateClientRequest supplies the clientID that the tests wrap in client keys for every
 * other request.
 */
#pragma once
// The master-account functions: register this installation, fetch the master account, add an IPTV,
// Put.io or WebDAV source, refresh a Put.io session, delete a source and unlink the device.

#include "vantry/backend/account.hpp"
#include "vantry/backend/errorable_request.hpp"
#include "vantry/backend/request_base.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vantry {

class LumenoAddAccountResponse {
 public:
  // iptvAccountExists also comes back for a duplicate WebDAV source. With masterAccountExists, the
  // sandbox test then retries with the master account's passcode to join it.
  enum class Kind { iptvAccountExists, successfullyAdded, masterAccountExists };

  static LumenoAddAccountResponse iptvAccountExists(LumenoMasterAccount masterAccount);
  static LumenoAddAccountResponse successfullyAdded(LumenoMasterAccount masterAccount);
  static LumenoAddAccountResponse masterAccountExists();
  // "result_type": "master_account_exists", "account_already_exists" / "iptv_account_already_exists"
  // or "successfully_added" (the last three with a mandatory "master_account" object). Any other
  // type throws netlace::ObjectConstructionError.
  explicit LumenoAddAccountResponse(const baseworks::JSONDictionary& json);

  Kind kind() const { return kind_; }
  // The master account as it is after the call; absent for masterAccountExists.
  const std::optional<LumenoMasterAccount>& masterAccount() const { return masterAccount_; }

  // Compares both the Kind and the optional master account, so two answers of the same Kind with
  // different master accounts are unequal.
  bool operator==(const LumenoAddAccountResponse&) const = default;

 private:
  // Private so that outside code goes through the three factories or the JSON constructor, which
  // pair each Kind with the matching presence of a master account.
  LumenoAddAccountResponse(Kind kind, std::optional<LumenoMasterAccount> masterAccount)
      : kind_(kind), masterAccount_(std::move(masterAccount)) {}
  Kind kind_;
  std::optional<LumenoMasterAccount> masterAccount_;
};

// Yields the camelCase enumerator name, not the result_type text the backend sends.
std::string rawValue(LumenoAddAccountResponse::Kind kind);

// A master account the backend sent that does not read; the text names the bad linked source.
class LumenoUnreadableMasterAccountError : public std::runtime_error {
 public:
  explicit LumenoUnreadableMasterAccountError(const std::string& why);
};

struct LumenoFetchAccountsResponse {
  // Absent when the user has no master account (an answer without "id").
  std::optional<LumenoMasterAccount> masterAccount;
  // Throws LumenoUnreadableMasterAccountError when the answer has a master account that does not read.
  explicit LumenoFetchAccountsResponse(const baseworks::JSONDictionary& json);
};

struct LumenoInitiateClientResponse {
  // The identity that the client auth provider sends in the Authorization-Client header on later
  // requests.
  std::string clientID;
  // Lets a result be built without JSON.
  explicit LumenoInitiateClientResponse(std::string clientID) : clientID(std::move(clientID)) {}
  // "client_id", a mandatory text.
  explicit LumenoInitiateClientResponse(const baseworks::JSONDictionary& json);
};

// The installation's first call: key only, no client identity, never retried.
class LumenoInitiateClientRequest final : public LumenoAPIBaseNetworkRequest,
                                          public netlace::ObjectConstructibleResponse<LumenoInitiateClientResponse> {
 public:
  explicit LumenoInitiateClientRequest(std::shared_ptr<const LumenoAPIAuthProvider> authProvider);
  const std::shared_ptr<const LumenoAPIAuthProvider>& authProvider() const { return authProvider_; }
  // Only the API key is sent. Deriving from LumenoAPIBaseNetworkRequest rather than a client
  // request leaves out Authorization-Client, and the tests expect the header "Authorization:
  // Bearer <key>".
  std::string apiKey() const override { return authProvider_->lumenoAPIKey(); }
  // No functionVersion override, so the prepared path carries no version prefix:
  // functions/v1/initiate-client.
  std::string urlPath() const override { return "initiate-client"; }
  netlace::NetworkMethod method() const override { return method_; }
  int retryLimit() const override { return 0; }

 private:
  std::shared_ptr<const LumenoAPIAuthProvider> authProvider_;
  netlace::NetworkMethod method_ = netlace::NetworkMethod::GET;
};

class LumenoFetchAccountsRequest final : public LumenoAPINetworkGetRequest,
                                         public netlace::ObjectConstructibleResponse<LumenoFetchAccountsResponse> {
 public:
  using LumenoAPINetworkGetRequest::LumenoAPINetworkGetRequest;
  std::string urlPath() const override { return "fetch-accounts"; }
  // Version 4 turns the prepared path into functions/v1/v4_fetch-accounts; the add, update and
  // delete requests use the same prefix.
  int functionVersion() const override { return 4; }
  bool mayStoreOnDisk() const override { return false; }  // the accounts carry their IPTV passwords
};

class LumenoAddIPTVAccountRequest final : public LumenoAPIErrorablePostRequest<LumenoAddAccountResponse> {
 public:
  LumenoAddIPTVAccountRequest(std::string url, std::string username, std::string password, std::string nickname,
                              std::int64_t firstVideoAdded, std::optional<std::string> passcode,
                              bool skipMasterAccountCheck, std::shared_ptr<const LumenoClientAuthProvider> authProvider);
  // The provider address (named so because url() builds the prepared request).
  const std::string& accountURL() const { return url_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  const std::string& nickname() const { return nickname_; }
  const std::optional<std::string>& passcode() const { return passcode_; }
  std::int64_t firstVideoAdded() const { return firstVideoAdded_; }
  bool skipMasterAccountCheck() const { return skipMasterAccountCheck_; }

  std::string urlPath() const override { return "add-iptv-account"; }
  int functionVersion() const override { return 4; }
  netlace::NetworkRequestBody body() const override;

 private:
  std::string url_;
  std::string username_;
  std::string password_;
  std::string nickname_;
  // Absent, it is sent as "passcode":null. Set, it is the passcode text that lets a second
  // installation join a master account that already exists.
  std::optional<std::string> passcode_;
  std::int64_t firstVideoAdded_;
  bool skipMasterAccountCheck_;
};

class LumenoAddPutioAccountRequest final : public LumenoAPIErrorablePostRequest<LumenoAddAccountResponse> {
 public:
  LumenoAddPutioAccountRequest(std::int64_t accountID, std::string sessionToken, std::string nickname,
                               std::optional<std::string> passcode, bool skipMasterAccountCheck,
                               std::shared_ptr<const LumenoClientAuthProvider> authProvider);
  // A number here, unlike the string accountID of LumenoUpdatePutioAccountSessionRequest.
  std::int64_t accountID() const { return accountID_; }
  const std::string& sessionToken() const { return sessionToken_; }
  const std::string& nickname() const { return nickname_; }
  const std::optional<std::string>& passcode() const { return passcode_; }
  bool skipMasterAccountCheck() const { return skipMasterAccountCheck_; }

  std::string urlPath() const override { return "add-putio-account"; }
  int functionVersion() const override { return 4; }
  netlace::NetworkRequestBody body() const override;

 private:
  std::int64_t accountID_;
  std::string sessionToken_;
  std::string nickname_;
  std::optional<std::string> passcode_;
  bool skipMasterAccountCheck_;
};

class LumenoAddWebDAVAccountRequest final : public LumenoAPIErrorablePostRequest<LumenoAddAccountResponse> {
 public:
  LumenoAddWebDAVAccountRequest(std::string serverURL, std::string username, std::string password,
                                std::string nickname, std::optional<std::string> passcode, bool skipMasterAccountCheck,
                                std::shared_ptr<const LumenoClientAuthProvider> authProvider);
  const std::string& serverURL() const { return serverURL_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  const std::string& nickname() const { return nickname_; }
  const std::optional<std::string>& passcode() const { return passcode_; }
  bool skipMasterAccountCheck() const { return skipMasterAccountCheck_; }

  std::string urlPath() const override { return "add-webdav-account"; }
  int functionVersion() const override { return 4; }
  netlace::NetworkRequestBody body() const override;

 private:
  std::string serverURL_;
  std::string username_;
  std::string password_;
  std::string nickname_;
  std::optional<std::string> passcode_;
  bool skipMasterAccountCheck_;
};

// Re-authenticates a linked Put.io source; accountID is the backend's id of the source.
class LumenoUpdatePutioAccountSessionRequest final : public LumenoAPIErrorablePostRequest<LumenoMasterAccount> {
 public:
  LumenoUpdatePutioAccountSessionRequest(std::string accountID, std::string sessionToken,
                                         std::shared_ptr<const LumenoClientAuthProvider> authProvider);
  const std::string& accountID() const { return accountID_; }
  const std::string& sessionToken() const { return sessionToken_; }

  std::string urlPath() const override { return "update-putio-account-session"; }
  int functionVersion() const override { return 4; }
  netlace::NetworkRequestBody body() const override;

 private:
  std::string accountID_;
  std::string sessionToken_;
};

class LumenoDeleteAccountRequest final : public LumenoAPIErrorablePostRequest<LumenoMasterAccount> {
 public:
  // Takes the whole LumenoAccount because the body needs both its id and its type name.
  LumenoDeleteAccountRequest(LumenoAccount account, std::shared_ptr<const LumenoClientAuthProvider> authProvider);
  const LumenoAccount& account() const { return account_; }

  std::string urlPath() const override { return "delete-account"; }
  int functionVersion() const override { return 4; }
  netlace::NetworkRequestBody body() const override;

 private:
  LumenoAccount account_;
};

// Unlinks this installation; the backend answers with a fresh client identifier.
class LumenoUnlinkDeviceRequest final : public LumenoAPIErrorablePostRequest<LumenoInitiateClientResponse> {
 public:
  using LumenoAPIErrorablePostRequest::LumenoAPIErrorablePostRequest;
  // Inherits the base constructors, so it takes only the client auth provider. It overrides
  // neither body nor functionVersion, so it posts to functions/v1/unlink-device with an empty
  // body.
  std::string urlPath() const override { return "unlink-device"; }
};

}  // namespace vantry
