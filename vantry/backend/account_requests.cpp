/*
 * Builds the JSON bodies of the account requests and reads the backend's JSON answers into result
 * types. Each request keeps its inputs in fields set by its constructor, and body() turns them
 * into one JSON object when the request is prepared. passcodeValue gives every add body the same
 * passcode shape. On the answer side, LumenoAddAccountResponse picks its Kind from "result_type"
 * and then reads the master account. LumenoFetchAccountsResponse turns any failure to read a
 * present master account into LumenoUnreadableMasterAccountError, so callers can tell a broken
 * answer from having no master account at all.
 */
#include "vantry/backend/account_requests.hpp"

namespace vantry {

using baseworks::JSONDictionary;

namespace {

// An absent passcode becomes JSON null rather than a missing key, so every add body carries a
// "passcode" key. The tests expect "passcode":null for std::nullopt and "passcode":"1234" for a
// set value.
boost::json::value passcodeValue(const std::optional<std::string>& passcode) {
  return passcode ? boost::json::value(*passcode) : boost::json::value(nullptr);
}

}  // namespace

// --- Results ---

LumenoAddAccountResponse LumenoAddAccountResponse::iptvAccountExists(LumenoMasterAccount masterAccount) {
  // The factories build answers without JSON and pair each Kind with the same master-account
  // presence the JSON constructor gives: only masterAccountExists goes without one.
  return LumenoAddAccountResponse(Kind::iptvAccountExists, std::move(masterAccount));
}

LumenoAddAccountResponse LumenoAddAccountResponse::successfullyAdded(LumenoMasterAccount masterAccount) {
  return LumenoAddAccountResponse(Kind::successfullyAdded, std::move(masterAccount));
}

LumenoAddAccountResponse LumenoAddAccountResponse::masterAccountExists() {
  return LumenoAddAccountResponse(Kind::masterAccountExists, std::nullopt);
}

// kind_ starts at masterAccountExists so that this result_type can return at once without reading
// "master_account". The match is exact and case-sensitive, so "Successfully_Added" throws. A
// missing "result_type" throws from baseworks::required before any Kind is chosen.
LumenoAddAccountResponse::LumenoAddAccountResponse(const JSONDictionary& json) : kind_(Kind::masterAccountExists) {
  const std::string type = baseworks::required(baseworks::string(json, "result_type"), "result_type");
  if (type == "master_account_exists") return;
  // Two spellings map to the same Kind; the sandbox test also gets this Kind back for a duplicate
  // WebDAV source.
  if (type == "account_already_exists" || type == "iptv_account_already_exists") {
    kind_ = Kind::iptvAccountExists;
  } else if (type == "successfully_added") {
    kind_ = Kind::successfullyAdded;
  } else {
    throw netlace::ObjectConstructionError("unknown result_type \"" + type + "\"");
  }
  // Reached only for the two kinds that carry a master account. A missing "master_account" throws
  // from baseworks::required, and an object LumenoMasterAccount cannot read throws from its
  // constructor, so no half-filled answer is returned.
  masterAccount_.emplace(baseworks::required(baseworks::dictionary(json, "master_account"), "master_account"));
}

// Gives the camelCase name of each Kind, not the backend's snake_case result_type. The trailing
// return covers a value outside the three enumerators, which the switch does not handle.
std::string rawValue(LumenoAddAccountResponse::Kind kind) {
  switch (kind) {
    case LumenoAddAccountResponse::Kind::iptvAccountExists: return "iptvAccountExists";
    case LumenoAddAccountResponse::Kind::successfullyAdded: return "successfullyAdded";
    case LumenoAddAccountResponse::Kind::masterAccountExists: return "masterAccountExists";
  }
  return "";
}

LumenoUnreadableMasterAccountError::LumenoUnreadableMasterAccountError(const std::string& why)
    : std::runtime_error("the master account does not read: " + why) {}

LumenoFetchAccountsResponse::LumenoFetchAccountsResponse(const JSONDictionary& json) {
  // A user without a master account gets an answer without one. An answer that has one but does not
  // read is a failure, not "no master account": the app would offer to create one over it.
  const auto* id = baseworks::find(json, "id");
  // A null "id" counts the same as a missing one: {"id":null} yields no master account, just as {}
  // does.
  if (!id || id->is_null()) return;
  // Catching std::exception wraps every reading failure, whether a missing key or a wrong type, in
  // the one error type. Its text keeps e.what(), which the tests expect to name the bad source,
  // such as putio_accounts[1].
  try {
    masterAccount.emplace(json);
  } catch (const std::exception& e) {
    throw LumenoUnreadableMasterAccountError(e.what());
  }
}

LumenoInitiateClientResponse::LumenoInitiateClientResponse(const JSONDictionary& json)
    : clientID(baseworks::required(baseworks::string(json, "client_id"), "client_id")) {}

// --- Requests ---

LumenoInitiateClientRequest::LumenoInitiateClientRequest(std::shared_ptr<const LumenoAPIAuthProvider> authProvider)
    : authProvider_(std::move(authProvider)) {}

// Every text field is moved in. The auth provider goes to the LumenoAPIErrorablePostRequest base,
// which the tests show adds the Authorization-Client header.
LumenoAddIPTVAccountRequest::LumenoAddIPTVAccountRequest(std::string url, std::string username, std::string password,
                                                         std::string nickname, std::int64_t firstVideoAdded,
                                                         std::optional<std::string> passcode,
                                                         bool skipMasterAccountCheck,
                                                         std::shared_ptr<const LumenoClientAuthProvider> authProvider)
    : LumenoAPIErrorablePostRequest(std::move(authProvider)),
      url_(std::move(url)),
      username_(std::move(username)),
      password_(std::move(password)),
      nickname_(std::move(nickname)),
      passcode_(std::move(passcode)),
      firstVideoAdded_(firstVideoAdded),
      skipMasterAccountCheck_(skipMasterAccountCheck) {}

// Keys are the backend's snake_case names. Key order does not matter, since the tests compare a
// sorted serialization. first_video_added goes out as a JSON integer.
netlace::NetworkRequestBody LumenoAddIPTVAccountRequest::body() const {
  return netlace::NetworkRequestBody::json(JSONDictionary{{"url", url_},
                                                          {"username", username_},
                                                          {"password", password_},
                                                          {"nickname", nickname_},
                                                          {"first_video_added", firstVideoAdded_},
                                                          {"passcode", passcodeValue(passcode_)},
                                                          {"skip_master_account_check", skipMasterAccountCheck_}});
}

LumenoAddPutioAccountRequest::LumenoAddPutioAccountRequest(std::int64_t accountID, std::string sessionToken,
                                                           std::string nickname, std::optional<std::string> passcode,
                                                           bool skipMasterAccountCheck,
                                                           std::shared_ptr<const LumenoClientAuthProvider> authProvider)
    : LumenoAPIErrorablePostRequest(std::move(authProvider)),
      accountID_(accountID),
      sessionToken_(std::move(sessionToken)),
      nickname_(std::move(nickname)),
      passcode_(std::move(passcode)),
      skipMasterAccountCheck_(skipMasterAccountCheck) {}

// account_id goes out as a JSON number here, e.g. 777. LumenoUpdatePutioAccountSessionRequest
// sends its account id as a string instead.
netlace::NetworkRequestBody LumenoAddPutioAccountRequest::body() const {
  return netlace::NetworkRequestBody::json(JSONDictionary{{"account_id", accountID_},
                                                          {"session_token", sessionToken_},
                                                          {"nickname", nickname_},
                                                          {"passcode", passcodeValue(passcode_)},
                                                          {"skip_master_account_check", skipMasterAccountCheck_}});
}

LumenoAddWebDAVAccountRequest::LumenoAddWebDAVAccountRequest(std::string serverURL, std::string username,
                                                             std::string password, std::string nickname,
                                                             std::optional<std::string> passcode,
                                                             bool skipMasterAccountCheck,
                                                             std::shared_ptr<const LumenoClientAuthProvider> authProvider)
    : LumenoAPIErrorablePostRequest(std::move(authProvider)),
      serverURL_(std::move(serverURL)),
      username_(std::move(username)),
      password_(std::move(password)),
      nickname_(std::move(nickname)),
      passcode_(std::move(passcode)),
      skipMasterAccountCheck_(skipMasterAccountCheck) {}

netlace::NetworkRequestBody LumenoAddWebDAVAccountRequest::body() const {
  return netlace::NetworkRequestBody::json(JSONDictionary{{"server_url", serverURL_},
                                                          {"username", username_},
                                                          {"password", password_},
                                                          {"nickname", nickname_},
                                                          {"passcode", passcodeValue(passcode_)},
                                                          {"skip_master_account_check", skipMasterAccountCheck_}});
}

LumenoUpdatePutioAccountSessionRequest::LumenoUpdatePutioAccountSessionRequest(
    std::string accountID, std::string sessionToken, std::shared_ptr<const LumenoClientAuthProvider> authProvider)
    : LumenoAPIErrorablePostRequest(std::move(authProvider)),
      accountID_(std::move(accountID)),
      sessionToken_(std::move(sessionToken)) {}

// account_id here is the backend's string id of the linked source, e.g. "p1", not the numeric id
// that LumenoAddPutioAccountRequest sends.
netlace::NetworkRequestBody LumenoUpdatePutioAccountSessionRequest::body() const {
  return netlace::NetworkRequestBody::json(JSONDictionary{{"account_id", accountID_}, {"session_token", sessionToken_}});
}

LumenoDeleteAccountRequest::LumenoDeleteAccountRequest(LumenoAccount account,
                                                       std::shared_ptr<const LumenoClientAuthProvider> authProvider)
    : LumenoAPIErrorablePostRequest(std::move(authProvider)), account_(std::move(account)) {}

// The source is named by its id plus the type name taken from the account's kind. For a WebDAV
// source, the tests expect {"account_id":"w1","account_type":"webdav"}.
netlace::NetworkRequestBody LumenoDeleteAccountRequest::body() const {
  return netlace::NetworkRequestBody::json(
      JSONDictionary{{"account_id", account_.id()}, {"account_type", rawValue(account_.type().kind())}});
}

}  // namespace vantry
