// Put.io's API as the sandbox serves it: accounts opened by tokens, paged listings with cursors,
// search, the login endpoints, and a few "_sandbox" control routes for tests (listing failures,
// request counts).
// Tokens: "sandbox-token" opens the sample account; "sandbox-token-NAME" a sample account of its
// own; "sandbox-large-N" a generated tree of N items; tokens from the login endpoints open the
// sample account; anything else is answered 401. Password grant: user "sandbox", password
// "sandbox-password", client secret "sandbox-secret". An out-of-band code is linked on its third
// verification.
#include "sandbox/putio_state.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace sandbox::putio {

namespace {

// Formats seconds since 1970 as UTC text with no zone suffix. Every created_at and updated_at in
// these answers uses this form.
std::string dateText(std::int64_t secondsSince1970) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
  return buffer;
}

// Builds a folder entry whose size starts at zero. Account::add then grows it by the size of each
// file added beneath it.
File folder(std::int64_t id, std::string name, std::int64_t parent, std::int64_t created) {
  File f;
  f.id = id;
  f.name = std::move(name);
  f.parentId = parent;
  f.fileType = "FOLDER";
  f.contentType = "application/x-directory";
  f.createdAt = f.updatedAt = dateText(created);
  return f;
}

// Builds an entry typed VIDEO that reports an MP4 as available only for the exact content type
// video/mp4. Callers building other kinds, such as the sample's text file, reset fileType and
// isMP4Available afterwards.
File video(std::int64_t id, std::string name, std::int64_t parent, double size, std::string contentType,
           std::int64_t created) {
  File f;
  f.id = id;
  f.name = std::move(name);
  f.parentId = parent;
  f.fileType = "VIDEO";
  f.contentType = std::move(contentType);
  f.size = size;
  f.isMP4Available = f.contentType == "video/mp4";
  f.createdAt = f.updatedAt = dateText(created);
  return f;
}

constexpr std::int64_t base = 1672531200;  // 2023-01-01T00:00:00Z

// Fills the sample account with fixed ids that tests can name. Each file is added after its
// parent, because Account::add needs the parent stored before a child's size can be counted in it.
void fillSample(Account& a) {
  constexpr double GB = 1073741824.0, MB = 1048576.0;
  a.add(folder(1, "Movies", 0, base + 10));
  a.add(video(2, "Inception.2010.1080p.mkv", 1, 2.1 * GB, "video/x-matroska", base + 20));
  a.add(folder(3, "Sample", 1, base + 30));
  a.add(video(4, "sample.mp4", 3, 12 * MB, "video/mp4", base + 40));
  a.add(video(5, "Arrival.2016.mp4", 1, 1.4 * GB, "video/mp4", base + 50));
  a.add(video(6, "Movie.Sample.mkv", 1, 40 * MB, "video/x-matroska", base + 55));
  a.add(folder(10, "Series", 0, base + 60));
  a.add(folder(11, "Show", 10, base + 70));
  a.add(folder(12, "Season 1", 11, base + 80));
  a.add(video(13, "Show.S01E01.mkv", 12, 700 * MB, "video/x-matroska", base + 90));
  // add returns the stored entry, so the flag is set on the copy the account keeps.
  a.add(video(14, "Show.S01E02.mkv", 12, 710 * MB, "video/x-matroska", base + 100)).needConvert = true;
  a.add(folder(20, "Documents", 0, base + 110));
  File text = video(21, "notes.txt", 20, 2048, "text/plain", base + 120);
  text.fileType = "TEXT";
  text.isMP4Available = false;
  a.add(text);
  // The virtual folder of items other accounts share, and what it holds.
  a.add(folder(-2, "Items shared with you", 0, base + 130));
  File sharedFolder = folder(30, "Friend's Movies", -2, base + 140);
  sharedFolder.isShared = true;
  a.add(sharedFolder);
  File inShared = video(31, "Borrowed.mp4", 30, 300 * MB, "video/mp4", base + 150);
  inShared.isShared = true;
  a.add(inShared);
  File sharedVideo = video(32, "Shared.Clip.mp4", -2, 90 * MB, "video/mp4", base + 160);
  sharedVideo.isShared = true;
  a.add(sharedVideo);
  a.add(video(40, "Welcome.mp4", 0, 25 * MB, "video/mp4", base + 170));
  // A deep chain of folders.
  std::int64_t parent = 0;
  // Builds seven nested folders, each the parent of the next: Deep (50), then L1 to L6 (51 to 56).
  // Bottom.mp4 then lands in L6.
  for (int level = 0; level < 7; ++level) {
    std::int64_t id = 50 + level;
    a.add(folder(id, level == 0 ? "Deep" : "L" + std::to_string(level), parent, base + 180 + level));
    parent = id;
  }
  a.add(video(60, "Bottom.mp4", parent, 50 * MB, "video/mp4", base + 200));
  a.nextId = 1000;
  // There is one transfer per status, and only the downloading one has an estimated time. Those at
  // 100 percent save into folder 1; the rest save into the root.
  a.transfers = {
      {1, "Big.Buck.Bunny.mkv", "DOWNLOADING", 42, 120.5, dateText(base + 300), "magnet:?xt=urn:btih:1", 0},
      {2, "Queued.Film.mkv", "IN_QUEUE", 0, std::nullopt, dateText(base + 310), "https://example.org/q.mkv", 0},
      {3, "Waiting.Film.mkv", "WAITING", 0, std::nullopt, dateText(base + 320), "https://example.org/w.mkv", 0},
      {4, "Almost.There.mkv", "COMPLETING", 100, std::nullopt, dateText(base + 330), "magnet:?xt=urn:btih:4", 1},
      {5, "Done.mkv", "COMPLETED", 100, std::nullopt, dateText(base + 340), "magnet:?xt=urn:btih:5", 1},
      {6, "Seeding.mkv", "SEEDING", 100, std::nullopt, dateText(base + 350), "magnet:?xt=urn:btih:6", 1},
      {7, "Broken.mkv", "ERROR", 3, std::nullopt, dateText(base + 360), "magnet:?xt=urn:btih:7", 0},
  };
  a.nextTransferId = 8;
}

// N items: a "Big" folder whose listing needs two pages at 1000 per page, then about N/130 folders
// four wide and several levels deep, then videos spread over those folders.
void fillGenerated(Account& a, std::int64_t n) {
  // Worked example for n = 1000. Big takes id 1. Then min(1500, 999 / 4) = 249 videos take ids 2
  // to 250. The folder budget is 1000 / 130 = 7: four folders go under the root and three under
  // the first of them (ids 251 to 257). The remaining 743 videos (ids 258 to 1000) are dealt round
  // robin over those seven folders.
  std::int64_t id = 1;
  std::int64_t made = 0;
  // next counts every item made and hands out consecutive ids, so the ids run from 1 to n with no
  // gaps.
  auto next = [&] { ++made; return id++; };
  if (made < n) {
    std::int64_t big = next();
    a.add(folder(big, "Big", 0, base + big));
    std::int64_t bigVideos = std::min<std::int64_t>(1500, (n - made) / 4);
    for (std::int64_t i = 0; i < bigVideos && made < n; ++i) {
      std::int64_t v = next();
      a.add(video(v, "Big.Clip." + std::to_string(i) + ".mp4", big, 1e8 + v, "video/mp4", base + v));
    }
  }
  // At least one folder is budgeted. If n runs out before any folder is made, created stays empty
  // and the videos below go to the root.
  std::int64_t folderBudget = std::max<std::int64_t>(1, n / 130);
  std::vector<std::int64_t> frontier{0}, created;
  // Grows the tree breadth first. Each pass gives every folder of the previous level up to four
  // children, and it stops as soon as the budget or n is reached.
  while (static_cast<std::int64_t>(created.size()) < folderBudget && made < n && !frontier.empty()) {
    std::vector<std::int64_t> nextFrontier;
    for (auto parent : frontier) {
      for (int k = 0; k < 4 && static_cast<std::int64_t>(created.size()) < folderBudget && made < n; ++k) {
        std::int64_t f = next();
        a.add(folder(f, "Folder " + std::to_string(f), parent, base + f));
        created.push_back(f);
        nextFrontier.push_back(f);
      }
    }
    frontier = std::move(nextFrontier);
  }
  for (std::size_t k = 0; made < n; ++k) {
    std::int64_t parent = created.empty() ? 0 : created[k % created.size()];
    std::int64_t v = next();
    a.add(video(v, "Clip." + std::to_string(v) + ".mkv", parent, 5e8 + v, "video/x-matroska", base + v));
  }
  // id is one past the last id used, so new ids start 1000 above the generated ones.
  a.nextId = id + 1000;
}

// An oauth_token parameter takes precedence over the Authorization header. The header is read only
// after a "token " or "Bearer " prefix; otherwise the result is empty.
std::string tokenOf(const httplib::Request& req) {
  if (req.has_param("oauth_token")) return req.get_param_value("oauth_token");
  std::string auth = req.get_header_value("Authorization");
  for (std::string prefix : {"token ", "Bearer "})
    if (auth.rfind(prefix, 0) == 0) return auth.substr(prefix.size());
  return "";
}

// Splits on both "-AND-" and commas and skips empty pieces. For example, "VIDEO-AND-FOLDER,TEXT"
// gives VIDEO, FOLDER and TEXT, while an empty text gives an empty set, which filters out every
// file.
std::set<std::string> fileTypesOf(const std::string& text) {
  std::set<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t sep = text.find("-AND-", at);
    std::size_t comma = text.find(',', at);
    std::size_t end = std::min(sep, comma);
    std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!piece.empty()) out.insert(piece);
    if (end == std::string::npos) break;
    at = end + (end == sep ? 5 : 1);
  }
  return out;
}

// A missing or unparsable per_page means 1000. Parsed values are clamped to 1..1000, so "0" gives
// 1, "5000" gives 1000, and std::stoi reads "12abc" as 12.
int perPageOf(const httplib::Request& req) {
  try {
    int n = std::stoi(param(req, "per_page", "1000"));
    return std::clamp(n, 1, 1000);
  } catch (const std::exception&) {
    return 1000;
  }
}

// Decodes standard base64 by collecting six bits per character and emitting a byte whenever eight
// or more bits are held. It stops at the first character outside the alphabet, so '=' padding ends
// the input.
std::string decodeBase64(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, buffer = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) break;
    buffer = (buffer << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// Describes the root folder for parent_id 0, which has no stored entry. It has a null parent_id
// and the base time as both dates.
boost::json::object rootJSON() {
  return {{"id", 0},         {"name", "Your Files"}, {"parent_id", nullptr}, {"file_type", "FOLDER"},
          {"content_type", "application/x-directory"}, {"size", 0}, {"is_shared", false}, {"is_hidden", false},
          {"created_at", dateText(base)}, {"updated_at", dateText(base)}};
}

}  // namespace

// Records the id under its parent in creation order, stores the file, and adds its size to each
// stored ancestor. The walk stops at an id with no entry, such as 0, or at a folder that is its
// own parent. Example: adding sample.mp4 (12 MB) under Sample (3) adds 12 MB to Sample and to
// Movies (1), then stops at 0.
File& Account::add(File file) {
  std::int64_t id = file.id;
  children[file.parentId].push_back(id);
  auto& stored = files[id] = std::move(file);
  // Folder sizes follow what they hold, as Put.io reports them.
  for (std::int64_t p = stored.parentId; p != 0;) {
    auto it = files.find(p);
    if (it == files.end()) break;
    it->second.size += stored.size;
    if (p == it->second.parentId) break;
    p = it->second.parentId;
  }
  return stored;
}

// Removes the subtree depth first. Each child's removal already subtracts its size from this
// folder and all ancestors, so only the entry's own remaining size is subtracted here. An unknown
// id does nothing.
void Account::remove(std::int64_t id) {
  auto it = files.find(id);
  if (it == files.end()) return;
  // Iterates a copy, because each recursive call erases that child from children[id].
  for (auto child : std::vector<std::int64_t>(children[id])) remove(child);
  children.erase(id);
  auto& siblings = children[it->second.parentId];
  siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
  double size = it->second.size;
  for (std::int64_t p = it->second.parentId; p != 0;) {
    auto parent = files.find(p);
    if (parent == files.end()) break;
    parent->second.size -= size;
    if (p == parent->second.parentId) break;
    p = parent->second.parentId;
  }
  files.erase(it);
}

// Returns a copy of the child ids in the order they were added, or an empty list for an id with no
// children.
std::vector<std::int64_t> Account::listing(std::int64_t parentId) const {
  auto it = children.find(parentId);
  return it == children.end() ? std::vector<std::int64_t>{} : it->second;
}

// When a folder is taken off the stack, all its children are emitted at once, so a parent's id
// always comes before its children's. The children are then pushed in reverse so the first one is
// expanded next. For the sample, the output starts 1, 10, 20, -2, 40, 50, followed by Movies'
// children 2, 3, 5, 6.
std::vector<std::int64_t> Account::everything() const {
  std::vector<std::int64_t> out;
  std::vector<std::int64_t> stack{0};
  while (!stack.empty()) {
    std::int64_t p = stack.back();
    stack.pop_back();
    auto list = listing(p);
    for (auto id : list) out.push_back(id);
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (*it != p) stack.push_back(*it);
  }
  return out;
}

// Checks the token forms in this order: the exact sample token, a sample token with a non-empty
// suffix, tokens issued by the login routes, then generated-tree tokens. All tokens that map to
// one name share one account, so out-of-band tokens see the account that "sandbox-token" opens.
std::shared_ptr<Account> State::accountFor(const std::string& token) {
  std::string name;
  if (token == "sandbox-token") {
    name = "default";
  } else if (token.rfind("sandbox-token-", 0) == 0 && token.size() > 14) {
    name = "sample:" + token.substr(14);  // a sample account of its own, for tests that change it
  } else if (auto it = tokens.find(token); it != tokens.end()) {
    name = it->second;
  } else if (token.rfind("sandbox-large-", 0) == 0) {
    std::string digits = token.substr(14);
    // Allowing at most seven digits keeps std::stoll below in range and caps a tree at 9,999,999
    // items.
    if (digits.empty() || digits.size() > 7 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return nullptr;
    name = token;
  } else {
    return nullptr;
  }
  // Accounts are created on first use and kept afterwards; key numbers them in creation order.
  auto& account = accounts[name];
  if (!account) {
    account = std::make_shared<Account>();
    account->key = "account" + std::to_string(nextAccount++);
    if (name == "default" || name.rfind("sample:", 0) == 0) {
      fillSample(*account);
    } else {
      // name is the whole token here, and substr(14) drops "sandbox-large-" to leave the item
      // count.
      fillGenerated(*account, std::stoll(name.substr(14)));
    }
  }
  return account;
}

// Gives each server one State, shared by the putio and putio-upload route sets installed on it.
// The map holds the state weakly, so it lives as long as the handlers that captured it.
std::shared_ptr<State> stateFor(httplib::Server& server) {
  static std::mutex mutex;
  static std::map<httplib::Server*, std::weak_ptr<State>> states;
  std::lock_guard lock(mutex);
  auto& weak = states[&server];
  auto state = weak.lock();
  if (!state) {
    state = std::make_shared<State>();
    weak = state;
  }
  return state;
}

// The extension is the text after the last dot, such as "mkv" for Inception.2010.1080p.mkv. A name
// without a dot gives the whole name, because npos + 1 wraps to 0. Folders carry no extension, and
// size is truncated to a whole number.
boost::json::object fileJSON(const File& f) {
  boost::json::object o{{"id", f.id},
                        {"name", f.name},
                        {"parent_id", f.parentId},
                        {"file_type", f.fileType},
                        {"content_type", f.contentType},
                        {"size", static_cast<std::int64_t>(f.size)},
                        {"created_at", f.createdAt},
                        {"updated_at", f.updatedAt},
                        {"is_shared", f.isShared},
                        {"is_hidden", f.isHidden},
                        {"is_mp4_available", f.isMP4Available},
                        {"need_convert", f.needConvert},
                        {"extension", f.name.substr(f.name.find_last_of('.') + 1)}};
  if (f.fileType == "FOLDER") o.erase("extension");
  return o;
}

void reply(httplib::Response& res, const std::string& body, int status) {
  res.status = status;
  res.set_content(body, "application/json; charset=utf-8");
}

std::string nowText() { return dateText(static_cast<std::int64_t>(std::time(nullptr))); }

void sendError(httplib::Response& res, int status, const std::string& type, const std::string& message) {
  boost::json::object o{{"error_type", type}, {"error_message", message}, {"status_code", status}, {"status", "ERROR"}};
  reply(res, boost::json::serialize(o), status);
}

namespace {

// Serves one page of ids and keeps the rest behind a cursor.
void sendPage(State& state, const Account& account, const std::string& token, std::vector<std::int64_t> ids,
              int perPage, std::optional<boost::json::object> parent, httplib::Response& res) {
  boost::json::array files;
  // Every page makes progress, because perPageOf never returns less than 1. total counts the ids
  // passed in, so on a continuation it is the number still left. Example: 1250 ids at 1000 per
  // page send 1000 files and a cursor holding 250; continuing sends those 250 with a null cursor.
  std::size_t count = std::min<std::size_t>(ids.size(), static_cast<std::size_t>(perPage));
  for (std::size_t i = 0; i < count; ++i) files.push_back(fileJSON(account.files.at(ids[i])));
  boost::json::object o{{"files", std::move(files)}, {"status", "OK"}, {"total", ids.size()}};
  if (parent) o["parent"] = std::move(*parent);
  if (ids.size() > count) {
    std::string cursor = "sbx-cursor-" + std::to_string(state.nextCursor++);
    state.cursors[cursor] = Cursor{token, std::vector<std::int64_t>(ids.begin() + static_cast<long>(count), ids.end())};
    o["cursor"] = cursor;
  } else {
    o["cursor"] = nullptr;
  }
  reply(res, boost::json::serialize(o));
}

// Returns the account, or answers 401 and returns nullptr.
std::shared_ptr<Account> authorize(State& state, const httplib::Request& req, httplib::Response& res) {
  auto account = state.accountFor(tokenOf(req));
  if (!account) sendError(res, 401, "invalid_grant", "The access token provided is invalid.");
  return account;
}

// Counts each listing request per token, including requests failed here. The request fails if its
// number was scheduled by fail-listings. Erasing the number makes each scheduled failure fire only
// once.
bool injectFailure(State& state, const httplib::Request& req, httplib::Response& res) {
  std::string token = tokenOf(req);
  int n = state.listingCount[token]++;
  if (!state.failAt[token].erase(n)) return false;
  sendError(res, state.failStatus, "SandboxFailure", "a listing failure asked for by the test");
  return true;
}

void install(httplib::Server& server, const RouteContext& context) {
  auto state = stateFor(server);
  const std::string& p = context.prefix;

  server.Get(p + "files/list", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    // The request is counted before authorization, so the stats include requests later answered
    // 401.
    state->listRequests[tokenOf(req)]["list"]++;
    auto account = authorize(*state, req, res);
    if (!account || injectFailure(*state, req, res)) return;
    std::int64_t parent = 0;
    try {
      parent = std::stoll(param(req, "parent_id", "0"));
    } catch (const std::exception&) {
      return sendError(res, 400, "InvalidParentId", "parent_id is not a number");
    }
    std::vector<std::int64_t> ids;
    std::optional<boost::json::object> parentJSON;
    // parent_id -1 lists the whole account, parents before children, with no parent object in the
    // answer.
    if (parent == -1) {
      ids = account->everything();
    } else {
      if (parent == 0) {
        parentJSON = rootJSON();
      } else {
        auto it = account->files.find(parent);
        if (it == account->files.end() || it->second.fileType != "FOLDER")
          return sendError(res, 404, "NotFound", "no folder " + std::to_string(parent));
        parentJSON = fileJSON(it->second);
      }
      ids = account->listing(parent);
    }
    // Filtering happens before paging, so total and any cursor cover only the matching types.
    if (req.has_param("file_type")) {
      auto types = fileTypesOf(req.get_param_value("file_type"));
      std::erase_if(ids, [&](std::int64_t id) { return !types.count(account->files.at(id).fileType); });
    }
    sendPage(*state, *account, tokenOf(req), std::move(ids), perPageOf(req), std::move(parentJSON), res);
  });

  server.Post(p + "files/list/continue", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->listRequests[tokenOf(req)]["continue"]++;
    auto account = authorize(*state, req, res);
    if (!account || injectFailure(*state, req, res)) return;
    // The cursor comes from a parameter, or failing that from a string "cursor" field in a JSON
    // body.
    std::string cursor = param(req, "cursor");
    if (cursor.empty() && !req.body.empty()) {
      boost::system::error_code ec;
      auto body = boost::json::parse(req.body, ec);
      if (!ec && body.is_object())
        if (auto* c = body.as_object().if_contains("cursor"); c && c->is_string()) cursor = std::string(c->as_string());
    }
    auto it = state->cursors.find(cursor);
    // A cursor serves only the token that created it. Any other token gets the same 400 as an
    // unknown cursor.
    if (it == state->cursors.end() || it->second.token != tokenOf(req))
      return sendError(res, 400, "InvalidCursor", "unknown or expired cursor");
    // Cursors are single use. This one is removed before its page is sent, and sendPage makes a
    // new cursor if ids remain.
    Cursor c = std::move(it->second);
    state->cursors.erase(it);
    // Files removed since the first page are skipped.
    std::erase_if(c.remaining, [&](std::int64_t id) { return !account->files.count(id); });
    sendPage(*state, *account, c.token, std::move(c.remaining), perPageOf(req), std::nullopt, res);
  });

  server.Get(p + "files/search", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->listRequests[tokenOf(req)]["search"]++;
    auto account = authorize(*state, req, res);
    if (!account) return;
    std::string query = param(req, "query");
    if (query.empty()) return sendError(res, 400, "InvalidQuery", "query is empty");
    auto lower = [](std::string s) {
      for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    };
    std::string needle = lower(query);
    std::vector<std::int64_t> ids;
    // Matches a case-insensitive substring against every file, folders and shared items included,
    // in ascending id order. For example, "sample" finds 3, 4 and 6. Search requests are counted
    // but are never given injected failures.
    for (const auto& [id, f] : account->files)
      if (lower(f.name).find(needle) != std::string::npos) ids.push_back(id);
    sendPage(*state, *account, tokenOf(req), std::move(ids), perPageOf(req), std::nullopt, res);
  });

  // Out-of-band login: the code is linked on its third verification, as if the user had entered it.
  server.Get(p + "oauth2/oob/code", [state](const httplib::Request& req, httplib::Response& res) {
    if (param(req, "app_id").empty()) return sendError(res, 400, "MissingAppId", "app_id is required");
    std::lock_guard lock(state->mutex);
    // Codes are numbered from SBX100001 upward and start with zero verifications.
    std::string code = "SBX" + std::to_string(100000 + state->nextCode++);
    state->oobCodes[code] = 0;
    boost::json::object o{{"code", code}, {"qr_code_url", "https://put.io/link?code=" + code}, {"status", "OK"}};
    reply(res, boost::json::serialize(o));
  });
  server.Get(p + R"(oauth2/oob/code/([A-Za-z0-9]+))", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto it = state->oobCodes.find(req.matches[1]);
    if (it == state->oobCodes.end()) return sendError(res, 404, "NotFound", "unknown code");
    boost::json::object o{{"status", "OK"}, {"oauth_token", nullptr}};
    // The first two checks answer a null token; the third and each later check answer a token
    // mapped to the sample account.
    if (++it->second >= 3) {
      std::string token = "sandbox-oob-" + it->first;
      state->tokens[token] = "default";
      o["oauth_token"] = token;
    }
    reply(res, boost::json::serialize(o));
  });

  // Password grant for the sample user "sandbox" / "sandbox-password", client secret "sandbox-secret".
  server.Put(p + R"(oauth2/authorizations/clients/([^/?]+))", [state](const httplib::Request& req,
                                                                     httplib::Response& res) {
    std::string auth = req.get_header_value("Authorization");
    // Only Basic credentials count; the client id in the path is never checked.
    std::string credentials = auth.rfind("Basic ", 0) == 0 ? decodeBase64(auth.substr(6)) : "";
    if (param(req, "client_secret") != "sandbox-secret" || credentials != "sandbox:sandbox-password")
      return reply(res, R"({"error":"invalid_grant","error_description":"wrong credentials","status":"ERROR"})", 401);
    reply(res, R"({"access_token":"sandbox-token","status":"OK"})");
  });

  // Control routes for tests.
  server.Post(p + "_sandbox/fail-listings", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    // The listings made with the token after the next `after` ones fail `times` times in a row.
    std::string token = param(req, "oauth_token", "sandbox-token");
    // Example: with 3 listings already counted, after=1 and times=2 schedule numbers 4 and 5. The
    // next listing then succeeds and the two after it fail.
    int after = std::stoi(param(req, "after", "0"));
    int times = std::stoi(param(req, "times", "1"));
    for (int i = 0; i < times; ++i) state->failAt[token].insert(state->listingCount[token] + after + i);
    // One status is shared by every scheduled failure of every token, and the last call sets it.
    state->failStatus = std::stoi(param(req, "status", "500"));
    reply(res, R"({"status":"OK"})");
  });
  // Listing requests seen, for one token ("oauth_token") or for all.
  server.Get(p + "_sandbox/stats", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    boost::json::object o;
    std::string only = param(req, "oauth_token");
    for (const auto& [token, counts] : state->listRequests) {
      if (!only.empty() && token != only) continue;
      // Sums each counter kind across the selected tokens, so two tokens with two lists each give
      // "list": 4.
      for (const auto& [k, v] : counts) o[k] = (o.contains(k) ? o[k].as_int64() : 0) + v;
    }
    reply(res, boost::json::serialize(o));
  });
  server.Post(p + "_sandbox/reset-stats", [state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->listRequests.clear();
    // listingCount is kept, so failures scheduled later still count from the listings already
    // made.
    state->failAt.clear();
    reply(res, R"({"status":"OK"})");
  });

  installOperations(server, context, state);
}

void installUploadRoutes(httplib::Server& server, const RouteContext& context) {
  installUpload(server, context, stateFor(server));
}

// These calls run while globals are initialised, before any Server starts; the flags exist only to
// force them.
const bool registered = registerService({"putio", servicePrefix("putio"), install});
const bool registeredUpload = registerService({"putio-upload", servicePrefix("putio-upload"), installUploadRoutes});

}  // namespace
}  // namespace sandbox::putio
