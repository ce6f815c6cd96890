// The Put.io sandbox's accounts and files, shared by the API and upload route sets of one server.
#pragma once

#include "sandbox/server.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sandbox::putio {

struct File {
  std::int64_t id = 0;
  std::string name;
  std::int64_t parentId = 0;
  std::string fileType = "VIDEO";  // FOLDER, VIDEO, IMAGE, TEXT, ...
  std::string contentType = "video/mp4";
  double size = 0;
  std::string createdAt;
  std::string updatedAt;
  bool isShared = false;
  bool isHidden = false;
  bool isMP4Available = false;
  bool needConvert = false;
  std::string mp4Status = "NOT_AVAILABLE";  // NOT_AVAILABLE, IN_QUEUE, PREPARING, CONVERTING, FINISHING, COMPLETED
  int mp4Percent = 0;
  std::string data;  // uploaded bytes
};

struct Transfer {
  std::int64_t id = 0;
  std::string name;
  std::string status;
  int percentDone = 0;
  std::optional<double> estimatedTime;
  std::string createdAt;
  std::string source;
  std::int64_t saveParentId = 0;
};

struct Account {
  std::string key;  // opaque, for download addresses (never derived from a token)
  std::string username = "sandbox";
  std::int64_t userId = 4242;
  std::map<std::int64_t, File> files;
  std::map<std::int64_t, std::vector<std::int64_t>> children;  // parent id -> ids, in creation order
  std::int64_t nextId = 1000;
  std::vector<Transfer> transfers;
  std::int64_t nextTransferId = 1;
  std::map<std::string, boost::json::value> config;
  std::int64_t configVersion = 0;

  File& add(File file);
  void remove(std::int64_t id);  // and everything under it
  std::vector<std::int64_t> listing(std::int64_t parentId) const;
  std::vector<std::int64_t> everything() const;  // every file, parents before children
};

struct Cursor {
  std::string token;  // the account's token
  std::vector<std::int64_t> remaining;
};

struct State {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Account>> accounts;  // by account name
  std::map<std::string, std::string> tokens;                 // token -> account name
  std::map<std::string, Cursor> cursors;
  std::uint64_t nextCursor = 1;
  // Listing failures still to serve (the retry rule), and how.
  // Per token: list and continue requests seen, and the listing numbers to answer with failStatus.
  std::map<std::string, int> listingCount;
  std::map<std::string, std::set<int>> failAt;
  int failStatus = 500;
  int failInfo = 0;  // file-info requests still to answer 500
  // token -> "list", "continue", "search" -> count
  std::map<std::string, std::map<std::string, int>> listRequests;
  // Out-of-band login codes: code -> verifications seen.
  std::map<std::string, int> oobCodes;
  std::uint64_t nextCode = 1;
  std::uint64_t nextAccount = 1;

  // The account a token opens, created on first use ("sandbox-large-N" makes a generated tree of N
  // items); nullptr for an unknown token.
  std::shared_ptr<Account> accountFor(const std::string& token);
};

std::shared_ptr<State> stateFor(httplib::Server& server);

boost::json::object fileJSON(const File& file);
std::string nowText();
// JSON as Put.io sends it, with its charset. The parameter also keeps the server from compressing
// the body: at the default quality, compressing a page of a thousand files takes most of a second.
void reply(httplib::Response& res, const std::string& body, int status = 200);
void sendError(httplib::Response& res, int status, const std::string& type, const std::string& message);

// The operations routes (files, upload, conversion, transfers, account, configuration).
void installOperations(httplib::Server& server, const RouteContext& context, std::shared_ptr<State> state);
void installUpload(httplib::Server& server, const RouteContext& context, std::shared_ptr<State> state);

}  // namespace sandbox::putio
