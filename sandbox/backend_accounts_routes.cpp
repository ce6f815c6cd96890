// The backend's account functions as the sandbox serves them, with an in-memory store: each client
// (from "initiate-client") is linked to at most one master account; a master account holds IPTV,
// Put.io and WebDAV sources in the backend's own JSON shape.
//
// Adding a source when the client has no master account: with a passcode, the client joins the
// master account of that passcode (refused when none has it); without one, a new master account is
// made, unless another master account already exists in this sandbox and the caller did not ask to
// skip that check ("master_account_exists"). Bad input is refused with {"user_error_message": ...}
// and status 400; unknown clients get 401.
#include "sandbox/server.hpp"

#include <boost/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sandbox {
namespace {

using boost::json::object;

// Every route shares one Store through a shared_ptr, and the mutex guards all three members. A
// client must hold it across a whole request: clientOf, masterOf and next all read or change the
// store without locking it themselves.
struct Store {
  std::mutex mutex;
  // A client id that maps to nullopt is registered but has no master account yet. clientOf checks
  // only that the key is present, so unlinked clients still pass.
  std::map<std::string, std::optional<std::string>> clients;  // client id -> master account id
  std::map<std::string, object> masters;                       // master account id -> backend JSON
  // One counter feeds every id kind and also the passcode formula in addSource. Numbers therefore
  // never repeat inside a store, and each extra next() call shifts the passcodes of later master
  // accounts.
  long long counter = 0;

  // The counter is incremented before use, so the first id taken from a fresh store is prefix
  // followed by "1".
  std::string next(const std::string& prefix) { return prefix + std::to_string(++counter); }
};

// A refusal meant for the user.
struct Refusal {
  int status;
  std::string message;
};

void refuse(httplib::Response& res, const Refusal& r) {
  // The answer body carries only the message; the status comes from the Refusal.
  sendJSON(res, boost::json::serialize(object{{"user_error_message", r.message}}), r.status);
}

bool authorized(const httplib::Request& req) {
  auto auth = req.get_header_value("Authorization");
  // Only the shape of the token is checked, never its content. "Bearer x" passes, while "Bearer "
  // fails because its size is exactly 7.
  return auth.rfind("Bearer ", 0) == 0 && auth.size() > 7;
}

object bodyOf(const httplib::Request& req) {
  boost::system::error_code ec;
  auto value = boost::json::parse(req.body, ec);
  // A body that parses but is not an object, such as an array or a number, is refused in the same
  // way as unreadable JSON.
  if (ec || !value.is_object()) throw Refusal{400, "The request could not be read."};
  return std::move(value.as_object());
}

// The key must be present and must be a string. mayBeEmpty allows "" but does not make the key
// optional.
std::string text(const object& body, const char* key, const char* message, bool mayBeEmpty = false) {
  const auto* v = body.if_contains(key);
  if (!v || !v->is_string() || (!mayBeEmpty && v->as_string().empty())) throw Refusal{400, message};
  return std::string(v->as_string());
}

bool webAddress(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    std::string s(scheme);
    if (url.rfind(s, 0) == 0 && url.size() > s.size() && url[s.size()] != '/' &&
        url.find_first_of(" \t\r\n") == std::string::npos)
      return true;
  }
  return false;
}

// A missing or null passcode means none was given. Otherwise it must be 1 to 9 digits. Leading
// zeros pass here but can never match, because addSource compares it with std::to_string of the
// stored number.
std::optional<std::string> passcodeOf(const object& body) {
  const auto* v = body.if_contains("passcode");
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw Refusal{400, "The passcode must be text."};
  std::string code(v->as_string());
  if (code.empty() || code.size() > 9 || code.find_first_not_of("0123456789") != std::string::npos)
    throw Refusal{400, "The passcode must be digits only."};
  return code;
}

bool skipCheckOf(const object& body) {
  const auto* v = body.if_contains("skip_master_account_check");
  // Unlike passcode, this key is required, and a missing value is refused.
  if (!v || !v->is_bool()) throw Refusal{400, "skip_master_account_check must be true or false."};
  return v->as_bool();
}

// The client id of the request, known to the store; throws a 401 refusal otherwise.
std::string clientOf(const httplib::Request& req, Store& store) {
  // An empty header is refused before the map lookup, with the same 401 that an unknown id gets.
  auto id = req.get_header_value("Authorization-Client");
  if (id.empty() || !store.clients.count(id))
    throw Refusal{401, "This device is not registered, please sign in again."};
  return id;
}

object* masterOf(Store& store, const std::string& client) {
  // at() throws for unknown clients, so callers resolve the id through clientOf first. The
  // function returns nullptr both when the client is unlinked and when its link names no stored
  // master account.
  const auto& link = store.clients.at(client);
  if (!link) return nullptr;
  auto it = store.masters.find(*link);
  return it == store.masters.end() ? nullptr : &it->second;
}

// The new source of an add function, or a refusal.
struct NewSource {
  // This is the key of the array inside the master account object that the new source joins.
  const char* listKey;
  object account;
  // This is the duplicate test, run against each existing entry of that array.
  std::function<bool(const object&)> sameAs;
  // This is the result_type answered when sameAs matches an existing entry.
  const char* existsResult;
};

NewSource iptvSource(const object& body) {
  // The checks run in order, so a request missing several fields gets only the message for the
  // first one: url, then username, password and nickname.
  std::string url = text(body, "url", "Please enter the server address.");
  if (!webAddress(url)) throw Refusal{400, "The server address must start with http:// or https://."};
  std::string username = text(body, "username", "Please enter your username.");
  std::string password = text(body, "password", "Please enter your password.");
  std::string nickname = text(body, "nickname", "Please enter a name for this source.", true);
  const auto* first = body.if_contains("first_video_added");
  // first_video_added is only checked for being a number; it is never stored in the account.
  if (!first || !(first->is_int64() || first->is_uint64() || first->is_double()))
    throw Refusal{400, "first_video_added must be a number."};
  object account{{"url", url}, {"username", username}, {"password", password}, {"nickname", nickname}};
  return {"iptv_accounts", std::move(account),
          [url, username](const object& a) {
            // Duplicates are judged by url and username alone; a different password or nickname
            // still counts as the same source.
            return a.at("url").as_string() == url && a.at("username").as_string() == username;
          },
          "iptv_account_already_exists"};
}

NewSource putioSource(const object& body) {
  const auto* id = body.if_contains("account_id");
  // Only an int64 above zero is accepted. 5.0 (a double) and 0 are refused.
  if (!id || !id->is_int64() || id->as_int64() <= 0) throw Refusal{400, "The Put.io account number is missing."};
  std::string token = text(body, "session_token", "The Put.io session is missing, please sign in to Put.io again.");
  std::string nickname = text(body, "nickname", "Please enter a name for this source.", true);
  long long accountID = id->as_int64();
  object account{{"account_id", accountID}, {"session_token", token}, {"nickname", nickname}};
  return {"putio_accounts", std::move(account),
          [accountID](const object& a) { return a.at("account_id").as_int64() == accountID; },
          "account_already_exists"};
}

NewSource webdavSource(const object& body) {
  std::string url = text(body, "server_url", "Please enter the server address.");
  if (!webAddress(url)) throw Refusal{400, "The server address must start with http:// or https://."};
  std::string username = text(body, "username", "Please enter your username.");
  // Unlike IPTV, a WebDAV password may be empty.
  std::string password = text(body, "password", "Please enter your password.", true);
  std::string nickname = text(body, "nickname", "Please enter a name for this source.", true);
  object account{{"server_url", url}, {"username", username}, {"password", password}, {"nickname", nickname}};
  return {"webdav_accounts", std::move(account),
          [url, username](const object& a) {
            return a.at("server_url").as_string() == url && a.at("username").as_string() == username;
          },
          "account_already_exists"};
}

std::string addSource(Store& store, const httplib::Request& req, NewSource (*read)(const object&)) {
  // All input is read and validated before the lock is taken. Bad input is therefore refused with
  // 400 even for an unknown client, and it never touches the store.
  object body = bodyOf(req);
  NewSource source = read(body);
  auto passcode = passcodeOf(body);
  bool skip = skipCheckOf(body);

  std::lock_guard lock(store.mutex);
  std::string client = clientOf(req, store);
  object* master = masterOf(store, client);
  if (!master) {
    if (passcode) {
      // The first master account, in id string order, whose passcode prints the same as the given
      // digits is joined. The client's link is set at once and stays even if the source turns out
      // to be a duplicate below.
      for (auto& [id, m] : store.masters) {
        if (std::to_string(m.at("passcode").as_int64()) == *passcode) {
          store.clients[client] = id;
          master = &m;
          break;
        }
      }
      if (!master) throw Refusal{400, "No account matches this passcode."};
    } else if (!skip && !store.masters.empty()) {
      // Nothing is stored here: the client stays unlinked and the source is dropped.
      return R"({"result_type":"master_account_exists"})";
    } else {
      std::string id = store.next("master-");
      // next() has just raised the counter. A counter of 1 gives 100000 + 7919 = 107919, and 2
      // gives 115838. The result always has six digits, and because 7919 shares no factor with
      // 900000, counters less than 900000 apart give different codes.
      long long code = 100000 + (store.counter * 7919) % 900000;
      store.masters[id] = object{{"id", id},
                                 {"passcode", code},
                                 {"iptv_accounts", boost::json::array{}},
                                 {"putio_accounts", boost::json::array{}},
                                 {"webdav_accounts", boost::json::array{}}};
      store.clients[client] = id;
      // Pointers into a std::map stay valid when other entries are inserted.
      master = &store.masters[id];
    }
  }
  // Every master account made above has all three arrays, so this finds an existing array rather
  // than creating a null one.
  auto& list = (*master)[source.listKey].as_array();
  for (const auto& existing : list) {
    if (source.sameAs(existing.as_object()))
      return boost::json::serialize(object{{"result_type", source.existsResult}, {"master_account", *master}});
  }
  // Each added source uses two counter values, one for its id and one for its server id.
  source.account["id"] = store.next("account-");
  source.account["server_id"] = store.next("server-");
  list.push_back(std::move(source.account));
  return boost::json::serialize(object{{"result_type", "successfully_added"}, {"master_account", *master}});
}

// Runs a handler, turning refusals into their answers.
template <class F>
httplib::Server::Handler guarded(F f) {
  return [f](const httplib::Request& req, httplib::Response& res) {
    // Authorization is checked before the handler runs. Only Refusal is caught, so other
    // exceptions thrown inside a handler pass through unchanged.
    if (!authorized(req)) return sendJSON(res, R"({"msg":"Invalid JWT"})", 401);
    try {
      f(req, res);
    } catch (const Refusal& r) {
      refuse(res, r);
    }
  };
}

void install(httplib::Server& server, const RouteContext& context) {
  // Each install call makes its own store, which lives as long as the handlers that capture it.
  auto store = std::make_shared<Store>();
  const std::string base = context.prefix + "functions/v1/";

  server.Get(base + "initiate-client", guarded([store](const httplib::Request&, httplib::Response& res) {
               std::lock_guard lock(store->mutex);
               std::string id = store->next("sandbox-client-");
               // A new client starts unlinked and needs an add call to get a master account.
               store->clients[id] = std::nullopt;
               sendJSON(res, boost::json::serialize(object{{"client_id", id}}));
             }));

  server.Get(base + "v4_fetch-accounts", guarded([store](const httplib::Request& req, httplib::Response& res) {
               std::lock_guard lock(store->mutex);
               object* master = masterOf(*store, clientOf(req, *store));
               // A client without a master account gets an empty object.
               sendJSON(res, master ? boost::json::serialize(*master) : "{}");
             }));

  server.Post(base + "v4_add-iptv-account", guarded([store](const httplib::Request& req, httplib::Response& res) {
                sendJSON(res, addSource(*store, req, iptvSource));
              }));
  server.Post(base + "v4_add-putio-account", guarded([store](const httplib::Request& req, httplib::Response& res) {
                sendJSON(res, addSource(*store, req, putioSource));
              }));
  server.Post(base + "v4_add-webdav-account", guarded([store](const httplib::Request& req, httplib::Response& res) {
                sendJSON(res, addSource(*store, req, webdavSource));
              }));

  server.Post(base + "v4_update-putio-account-session",
              guarded([store](const httplib::Request& req, httplib::Response& res) {
                object body = bodyOf(req);
                // This is the string id given at add time ("account-" plus a number), not Put.io's
                // numeric account_id.
                std::string id = text(body, "account_id", "The account to update is missing.");
                std::string token = text(body, "session_token", "The Put.io session is missing.");
                std::lock_guard lock(store->mutex);
                object* master = masterOf(*store, clientOf(req, *store));
                if (master) {
                  for (auto& a : (*master)["putio_accounts"].as_array()) {
                    if (a.as_object().at("id").as_string() == id) {
                      a.as_object()["session_token"] = token;
                      return sendJSON(res, boost::json::serialize(*master));
                    }
                  }
                }
                // A client with no master account gets this same 404.
                throw Refusal{404, "This Put.io account is not linked to your account."};
              }));

  server.Post(base + "v4_delete-account", guarded([store](const httplib::Request& req, httplib::Response& res) {
                object body = bodyOf(req);
                std::string id = text(body, "account_id", "The account to delete is missing.");
                std::string type = text(body, "account_type", "The kind of account to delete is missing.");
                // The type is checked before locking. It picks the array by name, so "webdav"
                // selects "webdav_accounts".
                if (type != "iptv" && type != "putio" && type != "webdav")
                  throw Refusal{400, "Unknown kind of account \"" + type + "\"."};
                std::lock_guard lock(store->mutex);
                object* master = masterOf(*store, clientOf(req, *store));
                if (master) {
                  auto& list = (*master)[type + "_accounts"].as_array();
                  for (auto it = list.begin(); it != list.end(); ++it) {
                    if (it->as_object().at("id").as_string() == id) {
                      // Only the first entry with a matching id is erased, and the updated master
                      // account is answered.
                      list.erase(it);
                      return sendJSON(res, boost::json::serialize(*master));
                    }
                  }
                }
                throw Refusal{404, "This account is not linked to your account."};
              }));

  server.Post(base + "unlink-device", guarded([store](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(store->mutex);
                // The old client id is removed, but its master account stays in the store. The new
                // client starts unlinked and can rejoin with that account's passcode.
                store->clients.erase(clientOf(req, *store));
                std::string id = store->next("sandbox-client-");
                store->clients[id] = std::nullopt;
                sendJSON(res, boost::json::serialize(object{{"client_id", id}}));
              }));
}

// The service is registered during static initialization; the bool is never read again.
const bool registered = registerService({"backend", servicePrefix("backend"), install});

}  // namespace
}  // namespace sandbox
