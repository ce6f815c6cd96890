/*
 * Builds the master account and its linked sources from the backend's JSON, where each kind of
 * source has its own array, and flattens them into one list of LumenoAccount wrappers around a
 * three-way variant. A second, field-keyed JSON form is written by the value_from tag_invoke
 * overloads and read back by the value_to ones. In that form the kind is the single key of an
 * object holding the payload under "_0". Display texts and the std::hash specialisations dispatch
 * through the variant. Each hash combines the same fields its type's operator== compares, so equal
 * values hash alike.
 */
#include "vantry/backend/account.hpp"

#include "baseworks/construct.hpp"
#include "vantry/foundation/address.hpp"
#include "baseworks/hashing.hpp"
#include "vantry/putio/constants.hpp"

namespace vantry {

using baseworks::JSONDictionary;
using baseworks::required;

namespace {

// Reads a mandatory text field. The key goes to required so that a failure can name it.
std::string text(const JSONDictionary& json, std::string_view key) { return required(baseworks::string(json, key), key); }

// T is the source type built from one JSON object, and wrap is the LumenoAccountType factory for
// that kind. When baseworks::array yields no array under key, the result is empty rather than an
// error.
template <class T>
std::vector<LumenoAccount> accountsOf(const JSONDictionary& json, std::string_view key,
                                      LumenoAccountType (*wrap)(T)) {
  std::vector<LumenoAccount> out;
  const auto* array = baseworks::array(json, key);
  if (!array) return out;
  out.reserve(array->size());
  // A source that does not read fails the master account with its list, position and id named, so
  // the user can tell which linked source is bad (never with its credentials).
  for (std::size_t i = 0; i < array->size(); ++i) {
    const auto& element = (*array)[i];
    const JSONDictionary* d = element.if_object();
    // Example: the third element of "putio_accounts" with id "x" is labelled putio_accounts[2] (id
    // "x").
    std::string which = std::string(key) + "[" + std::to_string(i) + "]";
    if (d)
      if (auto id = baseworks::string(*d, "id")) which += " (id \"" + *id + "\")";
    // This check comes after the label is built, so even a non-object element is reported with its
    // position.
    if (!d) throw baseworks::InvalidValueError(which, "not an object");
    try {
      // Any exception from T's constructor, such as a missing field, is rethrown as
      // InvalidValueError with the label. Only the original message is kept as the reason, not the
      // original exception type.
      out.emplace_back(wrap(T(*d)));
    } catch (const std::exception& e) {
      throw baseworks::InvalidValueError(which, e.what());
    }
  }
  return out;
}

}  // namespace

// --- IPTV ---

LumenoIPTVAccount::LumenoIPTVAccount(std::string id, std::string url, std::string username, std::string password,
                                     std::string serverID, std::string nickname)
    : id_(std::move(id)),
      url_(std::move(url)),
      nickname_(std::move(nickname)),
      username_(std::move(username)),
      password_(std::move(password)),
      serverID_(std::move(serverID)) {}

// These are the backend's snake_case keys, such as "server_id". The persisted form below uses
// "serverID", so the two forms do not read each other.
LumenoIPTVAccount::LumenoIPTVAccount(const JSONDictionary& json)
    : id_(text(json, "id")),
      url_(text(json, "url")),
      nickname_(text(json, "nickname")),
      username_(text(json, "username")),
      password_(text(json, "password")),
      serverID_(text(json, "server_id")) {}

std::string LumenoIPTVAccount::shortHost() const { return address_detail::hostOrText(url_, false); }

std::string LumenoIPTVAccount::usernameAtHost() const { return username_ + "@" + shortHost(); }

// The hash specialisation at the end of this file combines the same six fields; a field added here
// must be added there too.
bool LumenoIPTVAccount::operator==(const LumenoIPTVAccount& o) const {
  return id_ == o.id_ && url_ == o.url_ && nickname_ == o.nickname_ && username_ == o.username_ &&
         password_ == o.password_ && serverID_ == o.serverID_;
}

// --- Put.io ---

LumenoPutioAccount::LumenoPutioAccount(std::string id, std::string serverID, std::string nickname,
                                       std::int64_t putioAccountID, std::string accessToken)
    : id_(std::move(id)),
      nickname_(std::move(nickname)),
      serverID_(std::move(serverID)),
      putioAccountID_(putioAccountID),
      accessToken_(std::move(accessToken)) {}

// account_id is read with integer, unlike the master account's passcode, which uses strictInteger.
LumenoPutioAccount::LumenoPutioAccount(const JSONDictionary& json)
    : id_(text(json, "id")),
      nickname_(text(json, "nickname")),
      serverID_(text(json, "server_id")),
      putioAccountID_(required(baseworks::integer(json, "account_id"), "account_id")),
      accessToken_(text(json, "session_token")) {}

bool LumenoPutioAccount::operator==(const LumenoPutioAccount& o) const {
  return id_ == o.id_ && nickname_ == o.nickname_ && serverID_ == o.serverID_ &&
         putioAccountID_ == o.putioAccountID_ && accessToken_ == o.accessToken_;
}

// --- WebDAV ---

LumenoWebDAVAccount::LumenoWebDAVAccount(std::string id, std::string nickname, std::string serverID,
                                         std::string serverURL, std::string username, std::string password)
    : id_(std::move(id)),
      nickname_(std::move(nickname)),
      serverID_(std::move(serverID)),
      serverURL_(std::move(serverURL)),
      username_(std::move(username)),
      password_(std::move(password)) {}

LumenoWebDAVAccount::LumenoWebDAVAccount(const JSONDictionary& json)
    : id_(text(json, "id")),
      nickname_(text(json, "nickname")),
      serverID_(text(json, "server_id")),
      serverURL_(text(json, "server_url")),
      username_(text(json, "username")),
      password_(text(json, "password")) {}

std::string LumenoWebDAVAccount::renderableServerURL() const { return address_detail::hostOrText(serverURL_, true); }

// --- Kinds ---

std::string rawValue(LumenoAccountType::Kind kind) {
  // The trailing empty return covers a Kind value outside the three enumerators, which a cast can
  // produce.
  switch (kind) {
    case LumenoAccountType::Kind::iptv: return "iptv";
    case LumenoAccountType::Kind::putio: return "putio";
    case LumenoAccountType::Kind::webdav: return "webdav";
  }
  return "";
}

// The generic lambda compiles for every alternative because each payload type has an id()
// returning const std::string&. The returned reference points into type_ and lives as long as this
// account.
const std::string& LumenoAccount::id() const {
  return std::visit([](const auto& a) -> const std::string& { return a.id(); }, type_.payload());
}

const std::string& LumenoAccount::nickname() const {
  return std::visit([](const auto& a) -> const std::string& { return a.nickname(); }, type_.payload());
}

const std::string& LumenoAccount::serverID() const {
  return std::visit([](const auto& a) -> const std::string& { return a.serverID(); }, type_.payload());
}

// Returns a copy of the payload, not a reference into this account.
std::optional<LumenoIPTVAccount> LumenoAccount::iptvAccount() const {
  if (const auto* a = type_.iptvAccount()) return *a;
  return std::nullopt;
}

// Example: id "a1" and serverID "s9" give "a1_s9".
std::string LumenoAccount::combinedKey() const { return id() + "_" + serverID(); }

// Kinds are tested in order. When the variant holds neither IPTV nor Put.io it can only hold
// WebDAV, so webdavAccount() is non-null on the last line. Example: Put.io account number 42 gives
// "42@" followed by the mail domain.
std::string LumenoAccount::uniqueIdentifier() const {
  if (const auto* a = type_.iptvAccount()) return a->shortHost();
  if (const auto* a = type_.putioAccount()) return std::to_string(a->putioAccountID()) + "@" + PutioAPIConstants::mailDomain();
  return type_.webdavAccount()->renderableServerURL();
}

std::string LumenoAccount::userIdentificationTitle() const {
  if (const auto* a = type_.iptvAccount()) return a->usernameAtHost();
  // Put.io has no username, so the title falls back to the unique identifier.
  if (type_.isPutio()) return uniqueIdentifier();
  const auto* w = type_.webdavAccount();
  return w->username() + "@" + w->renderableServerURL();
}

// --- Master account ---

LumenoMasterAccount::LumenoMasterAccount(std::string id, std::int64_t passcode, std::vector<LumenoAccount> accounts)
    : id_(std::move(id)), passcode_(passcode), accounts_(std::move(accounts)) {}

// Arrays are read in a fixed order. The first malformed entry throws, so later arrays are never
// read and no partial master account results.
LumenoMasterAccount::LumenoMasterAccount(const JSONDictionary& json)
    : id_(text(json, "id")), passcode_(required(baseworks::strictInteger(json, "passcode"), "passcode")) {
  accounts_ = accountsOf<LumenoIPTVAccount>(json, "iptv_accounts", &LumenoAccountType::iptv);
  auto putio = accountsOf<LumenoPutioAccount>(json, "putio_accounts", &LumenoAccountType::putio);
  auto webdav = accountsOf<LumenoWebDAVAccount>(json, "webdav_accounts", &LumenoAccountType::webdav);
  // Move iterators move the Put.io and WebDAV accounts in after the IPTV ones instead of copying
  // them.
  accounts_.insert(accounts_.end(), std::make_move_iterator(putio.begin()), std::make_move_iterator(putio.end()));
  accounts_.insert(accounts_.end(), std::make_move_iterator(webdav.begin()), std::make_move_iterator(webdav.end()));
}

// --- Encoded forms ---

using baseworks::put;
using baseworks::take;

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoIPTVAccount& a) {
  JSONDictionary o;
  put(o, "id", a.id());
  put(o, "url", a.url());
  put(o, "nickname", a.nickname());
  put(o, "username", a.username());
  put(o, "password", a.password());
  put(o, "serverID", a.serverID());
  json = std::move(o);
}

// The constructor's parameter order differs from the key order written above. take reads each
// value by key, so only the argument order here has to match the constructor.
LumenoIPTVAccount tag_invoke(boost::json::value_to_tag<LumenoIPTVAccount>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "LumenoIPTVAccount");
  return LumenoIPTVAccount(take<std::string>(o, "id"), take<std::string>(o, "url"), take<std::string>(o, "username"),
                           take<std::string>(o, "password"), take<std::string>(o, "serverID"),
                           take<std::string>(o, "nickname"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoPutioAccount& a) {
  JSONDictionary o;
  put(o, "id", a.id());
  put(o, "nickname", a.nickname());
  put(o, "serverID", a.serverID());
  put(o, "putioAccountID", a.putioAccountID());
  put(o, "accessToken", a.accessToken());
  json = std::move(o);
}

LumenoPutioAccount tag_invoke(boost::json::value_to_tag<LumenoPutioAccount>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "LumenoPutioAccount");
  return LumenoPutioAccount(take<std::string>(o, "id"), take<std::string>(o, "serverID"),
                            take<std::string>(o, "nickname"), take<std::int64_t>(o, "putioAccountID"),
                            take<std::string>(o, "accessToken"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoWebDAVAccount& a) {
  JSONDictionary o;
  put(o, "id", a.id());
  put(o, "nickname", a.nickname());
  put(o, "serverID", a.serverID());
  put(o, "serverURL", a.serverURL());
  put(o, "username", a.username());
  put(o, "password", a.password());
  json = std::move(o);
}

LumenoWebDAVAccount tag_invoke(boost::json::value_to_tag<LumenoWebDAVAccount>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "LumenoWebDAVAccount");
  return LumenoWebDAVAccount(take<std::string>(o, "id"), take<std::string>(o, "nickname"),
                             take<std::string>(o, "serverID"), take<std::string>(o, "serverURL"),
                             take<std::string>(o, "username"), take<std::string>(o, "password"));
}

// Example: a WebDAV account encodes as {"webdav": {"_0": {"id": ..., "serverURL": ..., ...}}}.
// value_from on the payload dispatches to the matching overload above.
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoAccountType& type) {
  boost::json::value payload = std::visit([](const auto& a) { return boost::json::value_from(a); }, type.payload());
  json = JSONDictionary{{rawValue(type.kind()), JSONDictionary{{"_0", std::move(payload)}}}};
}

LumenoAccountType tag_invoke(boost::json::value_to_tag<LumenoAccountType>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "LumenoAccountType");
  // Only the kinds' names count, so an object naming no known kind, or two, is refused alike.
  const char* found = nullptr;
  int count = 0;
  // All three names are always counted, so one object that names several kinds is caught.
  for (const char* name : {"iptv", "putio", "webdav"}) {
    if (o.contains(name)) {
      found = name;
      ++count;
    }
  }
  // {} and {"other": ...} give a count of 0, and {"iptv": ..., "putio": ...} gives 2; both throw.
  // Unknown keys next to exactly one known kind are ignored.
  if (count != 1) throw LumenoAccountTypeMismatchError();
  // The count of 1 above guarantees found is set here.
  const auto& wrapper = baseworks::encodedObject(o.at(found), found);
  const auto* payload = baseworks::find(wrapper, "_0");
  if (!payload) throw baseworks::MissingKeyError("_0");
  const std::string_view kind = found;
  if (kind == "iptv") return LumenoAccountType::iptv(boost::json::value_to<LumenoIPTVAccount>(*payload));
  if (kind == "putio") return LumenoAccountType::putio(boost::json::value_to<LumenoPutioAccount>(*payload));
  // Only "webdav" can remain at this point.
  return LumenoAccountType::webdav(boost::json::value_to<LumenoWebDAVAccount>(*payload));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoAccount& account) {
  // Only the kind is written, because id, nickname and serverID all live inside its payload.
  json = JSONDictionary{{"type", boost::json::value_from(account.type())}};
}

LumenoAccount tag_invoke(boost::json::value_to_tag<LumenoAccount>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "LumenoAccount");
  return LumenoAccount(take<LumenoAccountType>(o, "type"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoMasterAccount& m) {
  JSONDictionary o;
  put(o, "id", m.id());
  put(o, "passcode", m.passcode());
  // Accounts are written in accounts() order, and reading back through
  // take<std::vector<LumenoAccount>> rebuilds them from this key.
  o["accounts"] = baseworks::disassembledJSON(m.accounts());
  json = std::move(o);
}

LumenoMasterAccount tag_invoke(boost::json::value_to_tag<LumenoMasterAccount>, const boost::json::value& json) {
  const auto& o = baseworks::encodedObject(json, "LumenoMasterAccount");
  return LumenoMasterAccount(take<std::string>(o, "id"), take<std::int64_t>(o, "passcode"),
                             take<std::vector<LumenoAccount>>(o, "accounts"));
}

}  // namespace vantry

using baseworks::hashFields;

std::size_t std::hash<vantry::LumenoIPTVAccount>::operator()(const vantry::LumenoIPTVAccount& a) const noexcept {
  return hashFields(a.id(), a.url(), a.nickname(), a.username(), a.password(), a.serverID());
}

std::size_t std::hash<vantry::LumenoPutioAccount>::operator()(const vantry::LumenoPutioAccount& a) const noexcept {
  return hashFields(a.id(), a.nickname(), a.serverID(), a.putioAccountID(), a.accessToken());
}

std::size_t std::hash<vantry::LumenoWebDAVAccount>::operator()(const vantry::LumenoWebDAVAccount& a) const noexcept {
  return hashFields(a.id(), a.nickname(), a.serverID(), a.serverURL(), a.username(), a.password());
}

std::size_t std::hash<vantry::LumenoAccountType>::operator()(const vantry::LumenoAccountType& t) const noexcept {
  // The kind's index is combined with the payload's own hash through the specialisations above.
  const int kind = static_cast<int>(t.kind());
  return std::visit([kind](const auto& a) { return hashFields(kind, a); }, t.payload());
}

std::size_t std::hash<vantry::LumenoAccount>::operator()(const vantry::LumenoAccount& a) const noexcept {
  return hashFields(a.type());
}

std::size_t std::hash<vantry::LumenoMasterAccount>::operator()(const vantry::LumenoMasterAccount& m) const noexcept {
  // Accounts are folded in order from a start of 0, so the same accounts in another order usually
  // hash differently. This matches the vector comparison in operator==, which is also
  // order-sensitive.
  std::size_t accounts = 0;
  for (const auto& a : m.accounts()) accounts = hashFields(accounts, a);
  return hashFields(m.id(), m.passcode(), accounts);
}
