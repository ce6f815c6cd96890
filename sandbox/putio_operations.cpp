// Put.io's file operations, uploads, MP4 conversion, transfers, account and configuration as the
// sandbox serves them.
#include "sandbox/putio_state.hpp"

#include <algorithm>
#include <map>

namespace sandbox::putio {

namespace {

// The oauth_token query parameter takes precedence; otherwise the Authorization header must start
// with "token " or "Bearer " (rfind at position 0 is a starts-with test, case-sensitive), and
// anything else yields "".
std::string tokenOf(const httplib::Request& req) {
  if (req.has_param("oauth_token")) return req.get_param_value("oauth_token");
  std::string auth = req.get_header_value("Authorization");
  for (std::string prefix : {"token ", "Bearer "})
    if (auth.rfind(prefix, 0) == 0) return auth.substr(prefix.size());
  return "";
}

// Callers already hold state->mutex; on a failed lookup the 401 is written here and the null
// result tells the handler to return.
std::shared_ptr<Account> authorize(State& state, const httplib::Request& req, httplib::Response& res) {
  auto account = state.accountFor(tokenOf(req));
  if (!account) sendError(res, 401, "invalid_grant", "The access token provided is invalid.");
  return account;
}

// Only a body that parses to a JSON object is returned, as a copy of that object.
std::optional<boost::json::object> jsonBody(const httplib::Request& req) {
  boost::system::error_code ec;
  auto v = boost::json::parse(req.body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return v.as_object();
}

// Accepts a string or an integer, the latter turned into decimal text, so a parent_id of 5 and of
// "5" read alike; any other type or an absent key gives nullopt.
std::optional<std::string> textField(const boost::json::object& o, const char* key) {
  if (auto* v = o.if_contains(key)) {
    if (v->is_string()) return std::string(v->as_string());
    if (v->is_int64()) return std::to_string(v->as_int64());
  }
  return std::nullopt;
}

// The whole text must be the number: used != size rejects trailing characters, so "12" gives 12
// and "12a" gives nullopt, and the exceptions stoll throws for no digits or out-of-range values
// also give nullopt.
std::optional<std::int64_t> number(const std::string& text) {
  try {
    std::size_t used = 0;
    long long n = std::stoll(text, &used);
    if (used != text.size()) return std::nullopt;
    return n;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

File* findFile(Account& account, const std::string& idText) {
  auto id = number(idText);
  if (!id) return nullptr;
  auto it = account.files.find(*id);
  return it == account.files.end() ? nullptr : &it->second;
}

// Builds the record only; it takes the next id from nextId at once, and the caller must pass it to
// account.add to store it.
File newFolder(Account& account, std::int64_t parent, std::string name) {
  File f;
  f.id = account.nextId++;
  f.name = std::move(name);
  f.parentId = parent;
  f.fileType = "FOLDER";
  f.contentType = "application/x-directory";
  f.createdAt = f.updatedAt = nowText();
  return f;
}

// Id 0 is the root and always counts as a folder; any other id must exist with fileType FOLDER.
bool isFolder(const Account& account, std::int64_t id) {
  if (id == 0) return true;
  auto it = account.files.find(id);
  return it != account.files.end() && it->second.fileType == "FOLDER";
}

// A folder path from the root: each name found among the folders of its parent or created.
std::int64_t folderAtPath(Account& account, const std::string& path) {
  std::int64_t current = 0;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t slash = path.find('/', at);
    std::string name = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    at = slash == std::string::npos ? path.size() : slash + 1;
    if (name.empty()) continue;
    std::optional<std::int64_t> found;
    for (auto id : account.listing(current))
      if (account.files.at(id).fileType == "FOLDER" && account.files.at(id).name == name) found = id;
    current = found ? *found : account.add(newFolder(account, current, name)).id;
  }
  return current;
}

// percent_done appears only while DOWNLOADING or once it is positive, and estimated_time only when
// set.
boost::json::object transferJSON(const Transfer& t) {
  boost::json::object o{{"id", t.id},          {"name", t.name},       {"status", t.status},
                        {"created_at", t.createdAt}, {"source", t.source}, {"save_parent_id", t.saveParentId}};
  if (t.status == "DOWNLOADING" || t.percentDone > 0) o["percent_done"] = t.percentDone;
  if (t.estimatedTime) o["estimated_time"] = *t.estimatedTime;
  return o;
}

// Conversion moves one state further each time its status is read, so a client sees it progress.
void advanceConversion(File& f) {
  // Steps are found by status and percent together because CONVERTING occurs twice; a pair not in
  // the list, such as NOT_AVAILABLE, or the final step leaves the file unchanged, and otherwise
  // IN_QUEUE/0 becomes PREPARING/5 and CONVERTING/40 becomes CONVERTING/80.
  static const std::vector<std::pair<std::string, int>> steps = {
      {"IN_QUEUE", 0}, {"PREPARING", 5}, {"CONVERTING", 40}, {"CONVERTING", 80}, {"FINISHING", 99}, {"COMPLETED", 100}};
  auto it = std::find_if(steps.begin(), steps.end(),
                         [&](const auto& s) { return s.first == f.mp4Status && s.second == f.mp4Percent; });
  if (it == steps.end() || it + 1 == steps.end()) return;
  ++it;
  f.mp4Status = it->first;
  f.mp4Percent = it->second;
  if (f.mp4Status == "COMPLETED") f.isMP4Available = true;
}

}  // namespace

// Each handler locks state->mutex for its whole body before authorizing, so handlers never
// interleave on the shared state.
void installOperations(httplib::Server& server, const RouteContext& context, std::shared_ptr<State> state) {
  const std::string& p = context.prefix;

  // The pattern admits negative ids, which findFile parses and simply does not find; a pending
  // test failure is used up only by a request that passes authorization.
  server.Get(p + R"(files/(-?\d+))", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    if (state->failInfo > 0) {
      --state->failInfo;
      return sendError(res, 500, "SandboxFailure", "a failure asked for by the test");
    }
    File* f = findFile(*account, req.matches[1]);
    if (!f) return sendError(res, 404, "NotFound", "File not found");
    reply(res, boost::json::serialize(boost::json::object{{"file", fileJSON(*f)}, {"status", "OK"}}));
  });

  server.Post(p + "_sandbox/fail-info", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    // Sets how many later file-info requests fail with 500; "times" defaults to 1 and no token is
    // checked.
    state->failInfo = std::stoi(param(req, "times", "1"));
    reply(res, R"({"status":"OK"})");
  });

  server.Get(p + R"(files/(-?\d+)/url)", [state, root = context.rootURL](const httplib::Request& req,
                                                                           httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    File* f = findFile(*account, req.matches[1]);
    if (!f || f->fileType == "FOLDER") return sendError(res, 404, "NotFound", "File not found");
    // Points at the _sandbox/download route that installUpload registers, identifying the account
    // by its key; spaces become underscores and no other character is changed, and that route
    // ignores the trailing name anyway.
    std::string url = root + "/putio-upload/v2/_sandbox/download/" + account->key + "/" + std::to_string(f->id) + "/" + f->name;
    for (auto& c : url)
      if (c == ' ') c = '_';
    reply(res, boost::json::serialize(boost::json::object{{"url", url}, {"status", "OK"}}));
  });

  server.Post(p + "files/create-folder", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    auto body = jsonBody(req);
    if (!body) return sendError(res, 400, "InvalidBody", "the body is not a JSON object");
    std::int64_t id = 0;
    // A path takes precedence over name and parent_id: missing folders along it are created and
    // the last one is returned, even if it already existed.
    if (auto path = textField(*body, "path")) {
      id = folderAtPath(*account, *path);
      if (id == 0) return sendError(res, 400, "InvalidPath", "the path names no folder");
    } else {
      auto name = textField(*body, "name");
      auto parentText = textField(*body, "parent_id");
      auto parent = parentText ? number(*parentText) : std::nullopt;
      // Otherwise the name must be non-empty without slashes and parent_id must be an existing
      // folder or 0 for the root; no duplicate check is made, so the same name twice yields two
      // folders.
      if (!name || name->empty() || name->find('/') != std::string::npos)
        return sendError(res, 400, "InvalidName", "a folder needs a name without slashes");
      if (!parent || !isFolder(*account, *parent)) return sendError(res, 404, "NotFound", "Parent folder not found");
      id = account->add(newFolder(*account, *parent, *name)).id;
    }
    reply(res, boost::json::serialize(boost::json::object{{"file", fileJSON(account->files.at(id))}, {"status", "OK"}}));
  });

  server.Post(p + "files/delete", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    auto body = jsonBody(req);
    const boost::json::value* ids = body ? body->if_contains("file_ids") : nullptr;
    if (!ids || !ids->is_array()) return sendError(res, 400, "InvalidBody", "file_ids must be an array");
    std::vector<std::int64_t> targets;
    // Ids may be strings or integers; all are checked before any removal, so one unknown id leaves
    // every file in place.
    for (const auto& v : ids->as_array()) {
      std::optional<std::int64_t> id = v.is_string() ? number(std::string(v.as_string()))
                                       : v.is_int64() ? std::optional<std::int64_t>(v.as_int64())
                                                      : std::nullopt;
      if (!id || !account->files.count(*id)) return sendError(res, 404, "NotFound", "File not found");
      targets.push_back(*id);
    }
    // Without skip_trash the files would go to the trash; the sandbox keeps no trash either way.
    for (auto id : targets) account->remove(id);
    // skipped_trash only echoes the query parameter.
    boost::json::object o{{"status", "OK"}, {"skipped_trash", param(req, "skip_trash") == "true"}};
    reply(res, boost::json::serialize(o));
  });

  server.Post(p + R"(files/(-?\d+)/mp4)", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    File* f = findFile(*account, req.matches[1]);
    if (!f || f->fileType == "FOLDER") return sendError(res, 404, "NotFound", "File not found");
    // A video/mp4 file gets 400, a file not yet converted is queued at 0%, and one already queued,
    // converting or completed is left as it is and still gets OK.
    if (f->contentType == "video/mp4")
      return reply(res, R"({"status":"ERROR","error_type":"BadRequest","error_message":"File does not need to be converted to MP4."})",
                      400);
    if (f->mp4Status == "NOT_AVAILABLE") {
      f->mp4Status = "IN_QUEUE";
      f->mp4Percent = 0;
    }
    reply(res, R"({"status":"OK"})");
  });

  server.Get(p + R"(files/(-?\d+)/mp4)", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    File* f = findFile(*account, req.matches[1]);
    if (!f || f->fileType == "FOLDER") return sendError(res, 404, "NotFound", "File not found");
    boost::json::object mp4{{"status", f->mp4Status}};
    if (f->mp4Status != "NOT_AVAILABLE") mp4["percent_done"] = f->mp4Percent;
    if (f->mp4Status == "COMPLETED") mp4["size"] = static_cast<std::int64_t>(f->size);
    // The reply is built from the current step before advancing, so after a start each read shows
    // the next step: IN_QUEUE 0, then PREPARING 5, CONVERTING 40 and 80, FINISHING 99, and
    // COMPLETED 100 with the size on the sixth read.
    reply(res, boost::json::serialize(boost::json::object{{"mp4", std::move(mp4)}, {"status", "OK"}}));
    advanceConversion(*f);
  });

  server.Get(p + "transfers/list", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    boost::json::array list;
    for (const auto& t : account->transfers) list.push_back(transferJSON(t));
    reply(res, boost::json::serialize(boost::json::object{{"transfers", std::move(list)}, {"status", "OK"}}));
  });

  server.Post(p + "transfers/add", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    auto body = jsonBody(req);
    auto url = body ? textField(*body, "url") : std::nullopt;
    auto parentText = body ? textField(*body, "save_parent_id") : std::nullopt;
    // An absent save_parent_id means the root, 0; one present but not a whole number gives nullopt
    // and so 404.
    auto parent = parentText ? number(*parentText) : std::optional<std::int64_t>(0);
    if (!url || url->empty()) return sendError(res, 400, "InvalidURL", "url is required");
    if (!parent || !isFolder(*account, *parent)) return sendError(res, 404, "NotFound", "Parent folder not found");
    Transfer t{account->nextTransferId++, "", "IN_QUEUE", 0, std::nullopt, nowText(), *url, *parent};
    std::string name = url->substr(url->find_last_of('/') + 1);
    t.name = name.empty() || url->rfind("magnet:", 0) == 0 ? "magnet-" + std::to_string(t.id) : name;
    account->transfers.push_back(t);
    reply(res, boost::json::serialize(boost::json::object{{"transfer", transferJSON(t)}, {"status", "OK"}}));
  });

  server.Get(p + "account/info", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = state->accountFor(tokenOf(req));
    // This route answers a bad token with a bare status_code body rather than sendError's error
    // form.
    if (!account) return reply(res, R"({"status_code":401})", 401);
    double used = 0;
    // Only the sizes of entries directly in the root are summed; the disk figures are this sum
    // offset by fixed constants.
    for (auto id : account->listing(0)) used += account->files.at(id).size;
    boost::json::object disk{{"used", used + 1048576.0}, {"trash_size", 1048576.0},
                             {"avail", 107374182400.0 - used}, {"size", 107374182400.0}};
    boost::json::object info{{"user_id", account->userId}, {"username", account->username},
                             {"mail", account->username + "@example.org"}, {"account_active", true},
                             {"disk", std::move(disk)}};
    reply(res, boost::json::serialize(boost::json::object{{"info", std::move(info)}, {"status", "OK"}}));
  });

  // Configuration: one JSON value per key; "version" reads as text, as Put.io stores it.
  server.Get(p + R"(config/([^/]+))", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    std::string key = req.matches[1];
    boost::json::object o{{"status", "OK"}};
    // The version is kept apart as an integer: 0 reads as null and any other value as decimal
    // text, so 3 reads as "3"; unknown keys read as null.
    if (key == "version") {
      o["value"] = account->configVersion == 0 ? boost::json::value(nullptr)
                                                : boost::json::value(std::to_string(account->configVersion));
    } else {
      auto it = account->config.find(key);
      o["value"] = it == account->config.end() ? boost::json::value(nullptr) : it->second;
    }
    reply(res, boost::json::serialize(o));
  });
  server.Put(p + R"(config/([^/]+))", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    auto body = jsonBody(req);
    const boost::json::value* value = body ? body->if_contains("value") : nullptr;
    if (!value) return sendError(res, 400, "InvalidBody", "value is required");
    // Any JSON value, null included, replaces the key; "version" set here goes into the general
    // map, not configVersion, so reading config/version does not see it.
    account->config[req.matches[1]] = *value;
    reply(res, R"({"status":"OK"})");
  });
  server.Put(p + "config", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    auto body = jsonBody(req);
    const boost::json::value* config = body ? body->if_contains("config") : nullptr;
    if (!config || !config->is_object()) return sendError(res, 400, "InvalidBody", "config must be an object");
    // Keys are merged, leaving unnamed keys untouched; an integer version goes to configVersion,
    // while a non-integer version lands in the general map, where reading config/version does not
    // look.
    for (const auto& [k, v] : config->as_object()) {
      if (k == "version" && v.is_int64()) {
        account->configVersion = v.as_int64();
      } else {
        account->config[std::string(k)] = v;
      }
    }
    reply(res, R"({"status":"OK"})");
  });
}

// An upload's form as it streams in: the file's bytes go straight to where the file will keep them,
// so a large upload is held once, not as the raw body, the parsed form and the file.
struct ReceivedForm {
  std::map<std::string, std::string> fields;  // the small parts
  bool hasFile = false;
  std::string filename;
  std::string data;
};

// The buffer is reserved at the whole Content-Length up front, slightly more than the file needs;
// each part header points target at the file buffer or that field's string, and each chunk is
// appended to the current target.
bool readForm(const httplib::Request& req, const httplib::ContentReader& content, ReceivedForm& form) {
  std::string* target = nullptr;
  try {
    form.data.reserve(std::stoull(req.get_header_value("Content-Length")));
  } catch (const std::exception&) {
    // No usable length: the bytes are appended as they come.
  }
  return content(
      [&](const httplib::MultipartFormData& part) {
        if (part.name == "file") {
          form.hasFile = true;
          form.filename = part.filename;
          target = &form.data;
        } else {
          target = &form.fields[part.name];
        }
        return true;
      },
      [&](const char* data, std::size_t size) {
        // A field larger than 65536 bytes makes this return false, which stops the read so
        // readForm fails and the route answers 400.
        if (target != &form.data && target->size() + size > 65536) return false;  // a field, not a file
        target->append(data, size);
        return true;
      });
}

void installUpload(httplib::Server& server, const RouteContext& context, std::shared_ptr<State> state) {
  const std::string& p = context.prefix;
  // Films are larger than the server's cap for other bodies; uploads are read as they stream.
  server.set_payload_max_length(std::size_t{16} << 30);
  server.Post(p + "files/upload", [state](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& content) {
    if (!req.is_multipart_form_data()) return sendError(res, 400, "InvalidBody", "expected multipart/form-data");
    ReceivedForm form;
    // The form is read before the lock is taken so a long upload does not block other requests,
    // which means the token is checked only after the whole body has arrived.
    if (!readForm(req, content, form)) return sendError(res, 400, "InvalidBody", "the form could not be read");
    std::lock_guard lock(state->mutex);
    auto account = authorize(*state, req, res);
    if (!account) return;
    if (!form.hasFile) return sendError(res, 400, "MissingFile", "the form has no \"file\" part");
    auto field = [&](const std::string& name) -> const std::string* {
      auto it = form.fields.find(name);
      return it == form.fields.end() ? nullptr : &it->second;
    };
    // A non-empty fileName field names the file; otherwise the uploaded part's own filename is
    // used.
    std::string name = field("fileName") ? *field("fileName") : form.filename;
    if (name.empty()) name = form.filename;
    std::int64_t parent = 0;
    if (const auto* text = field("parent_id")) {
      try {
        // stoll reads a leading number, so "12x" gives 12, unlike number() above.
        parent = std::stoll(*text);
      } catch (const std::exception&) {
        return sendError(res, 400, "InvalidParentId", "parent_id is not a number");
      }
    }
    if (parent != 0) {
      auto it = account->files.find(parent);
      if (it == account->files.end() || it->second.fileType != "FOLDER")
        return sendError(res, 404, "NotFound", "Parent folder not found");
    }
    // Only "true" overwrites, removing the first non-folder of the same name under the parent;
    // folders are kept, and without overwrite same-named files coexist.
    bool overwrite = field("overwrite") && *field("overwrite") == "true";
    if (overwrite) {
      for (auto id : account->listing(parent))
        if (account->files.at(id).name == name && account->files.at(id).fileType != "FOLDER") {
          account->remove(id);
          break;
        }
    }
    File f;
    f.id = account->nextId++;
    f.name = name;
    f.parentId = parent;
    // .mp4, .mkv and .avi make a VIDEO, but only in names longer than four characters, so ".mp4"
    // alone is TEXT; every non-mp4 video, .avi included, gets video/x-matroska, and only mp4
    // content starts as MP4-available.
    bool isVideo = name.size() > 4 && (name.ends_with(".mp4") || name.ends_with(".mkv") || name.ends_with(".avi"));
    f.fileType = isVideo ? "VIDEO" : "TEXT";
    f.contentType = name.ends_with(".mp4") ? "video/mp4" : isVideo ? "video/x-matroska" : "application/octet-stream";
    f.isMP4Available = f.contentType == "video/mp4";
    // The size is read before the bytes are moved into the file, so the upload is held only once.
    f.size = static_cast<double>(form.data.size());
    f.data = std::move(form.data);
    f.createdAt = f.updatedAt = nowText();
    File& stored = account->add(std::move(f));
    reply(res, boost::json::serialize(boost::json::object{{"file", fileJSON(stored)}, {"status", "OK"}}));
  });

  // Downloads of what was uploaded, so a test can compare the bytes.
  server.Get(p + R"(_sandbox/download/([^/]+)/(\d+)(/.*)?)", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    // No token is needed: the first account whose key matches and holds the id serves the bytes,
    // and the trailing name is ignored.
    for (const auto& [name, account] : state->accounts) {
      if (account->key != req.matches[1]) continue;
      auto it = account->files.find(std::stoll(req.matches[2]));
      if (it != account->files.end()) {
        res.set_content(it->second.data, "application/octet-stream");
        return;
      }
    }
    sendError(res, 404, "NotFound", "File not found");
  });
}

}  // namespace sandbox::putio
