// vantry putio [--token T] login-code APP_ID | ls [FOLDER_ID] | search TEXT | tree | walk [FOLDER_ID]
//   | leaves | hls FILE_ID | mkdir [-p] PATH | upload FILE --to PATH | rm ID... | url ID | mp4 ID
//   | transfers | add-transfer URL --to FOLDER_ID | account | profiles | config get|put KEY
#include "cli/command.hpp"
#include "cli/demo.hpp"
#include "netlace/session.hpp"
#include "baseworks/text.hpp"
#include "sandbox/server.hpp"
#include "vantry/putio/account.hpp"
#include "vantry/putio/all_files_list.hpp"
#include "vantry/putio/config.hpp"
#include "vantry/putio/file_at_path.hpp"
#include "vantry/putio/file_operations.hpp"
#include "vantry/putio/login.hpp"
#include "vantry/putio/recursive_files_tree.hpp"
#include "vantry/putio/transfers.hpp"
#include "vantry/putio/upload.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

namespace cli {
namespace {

struct PutioOptions {
  std::string token;
  vantry::PutioAuthProviderRef provider() const {
    return std::make_shared<vantry::StaticPutioAPIToken>(requiredSetting(token, "--token", "VANTRY_PUTIO_TOKEN"));
  }
};

// A token shown to a person: enough to tell two apart, not enough to use.
std::string masked(const std::string& token) {
  // Length is kept, so the result still shows how long the token is. A token of 8 characters or
  // fewer is starred in full; a 12-character token keeps its first 4 characters followed by 8
  // stars.
  if (token.size() <= 8) return std::string(token.size(), '*');
  return token.substr(0, 4) + std::string(token.size() - 4, '*');
}

// Divides by 1024 until the value drops below 1024 or reaches TB, the last unit. For example, 500
// gives "500 B" with no decimals, 1536 gives "1.5 KB", and 2048 TB stays "2048.0 TB" because the
// loop stops at the last unit.
std::string humanSize(double bytes) {
  static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  return unit == 0 ? fmt::format("{:.0f} B", bytes) : fmt::format("{:.1f} {}", bytes, units[unit]);
}

// Indents two spaces per depth level and marks folders with a trailing slash, so a nested listing
// reads as a tree without extra glyphs.
void printFileLine(const vantry::PutioFile& f, int depth = 0) {
  bool folder = f.contentType().isFolder();
  std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ') << f.identification().name << (folder ? "/" : "")
            << "  [" << f.id() << ", " << humanSize(f.size()) << "]\n";
}

// Descends only into folders whose state is fetched. A folder the walk did not fill is printed as
// a single line with no children under it.
void printTree(const std::vector<vantry::PutioFile>& files, int depth = 0) {
  for (const auto& f : files) {
    printFileLine(f, depth);
    if (const auto* folder = f.contentType().asFolder(); folder && folder->state.isFetched())
      printTree(folder->state.files(), depth + 1);
  }
}

// JSON output wins over the tree layout. In JSON mode only the top-level entries are emitted, one
// JSON line each, through their value_from conversion.
void printFiles(const std::vector<vantry::PutioFile>& files, bool json, bool asTree) {
  if (json) {
    for (const auto& f : files) printJSONLine(boost::json::value_from(f));
  } else if (asTree) {
    printTree(files);
  } else {
    for (const auto& f : files) printFileLine(f);
  }
}

// Keeps a flat walk's outcome for a thread that waits on it.
class FlatWalkWaiter final : public vantry::PutioAPIAllFilesListRequestDelegate {
 public:
  // Only the first callback reaches the promise. The exchange turns any later call into a no-op,
  // since setting a std::promise a second time would throw std::future_error.
  void allFilesListRequest(vantry::PutioAPIAllFilesListRequest&,
                           const baseworks::Result<std::vector<vantry::PutioFile>>& result) override {
    if (done_.exchange(true)) return;
    if (const auto* files = result.value()) {
      promise_.set_value(*files);
    } else {
      promise_.set_exception(result.error());
    }
  }
  // Blocks the caller until the delegate fires. A promise hands out its future only once, so this
  // can be called only once per waiter.
  std::vector<vantry::PutioFile> wait() { return promise_.get_future().get(); }

 private:
  std::atomic<bool> done_{false};
  std::promise<std::vector<vantry::PutioFile>> promise_;
};

// Bridges the delegate-based all-files request to a blocking call. The waiter is attached as the
// delegate before start(), so no outcome can arrive unobserved, and the local shared_ptr keeps the
// waiter alive until wait() returns.
std::vector<vantry::PutioFile> flatWalk(const vantry::PutioAuthProviderRef& auth) {
  auto waiter = std::make_shared<FlatWalkWaiter>();
  auto walker = vantry::PutioAPIAllFilesListRequest::make(auth);
  walker->setDelegate(waiter);
  walker->start();
  return waiter->wait();
}

// An empty id or "0" means the root and leaves the parent unset. Any other id is fetched first and
// must be a folder, so a file id fails here before the recursive walk starts; the shared ids are
// passed through to the walk unchanged.
std::vector<vantry::PutioFile> treeWalk(const vantry::PutioAuthProviderRef& auth, const std::string& folderID,
                                        const std::set<std::string>& shared) {
  std::optional<vantry::PutioFile> parent;
  if (!folderID.empty() && folderID != "0") {
    parent = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFileInfoRequest(folderID, auth)).file;
    if (!parent->contentType().isFolder()) throw std::runtime_error("Put.io item " + folderID + " is not a folder");
  }
  vantry::PutioAPIAsyncRecursiveFilesTreeRequest request(std::nullopt, parent, {}, auth, shared);
  return request.fetch();
}

// Prints the code, then polls verification every interval seconds until a token appears or the
// next wait would pass the deadline. With interval 5 and limit 600, polls run about every 5 s, and
// the loop throws once now + 5 would exceed start + 600. The full token is returned even when only
// a masked form was printed.
std::string loginCode(const std::string& appID, double interval, double limit, bool showToken, bool json) {
  auto code = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPILoginCodeRequest(appID)).code;
  if (json) {
    printJSONLine(boost::json::object{{"code", code}});
  } else {
    std::cout << "code: " << code << "\n";
  }
  // The code is flushed to standard output before the waiting message, so a person sees it before
  // polling begins.
  std::cout.flush();
  printMessage("Enter the code at https://put.io/link; waiting for it to be linked…");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  for (;;) {
    auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPILoginCodeVerificationRequest(code));
    if (answer.accessToken) {
      std::string shown = showToken ? *answer.accessToken : masked(*answer.accessToken);
      if (json) {
        printJSONLine(boost::json::object{{"accessToken", shown}});
      } else {
        std::cout << "token: " << shown << "\n";
      }
      if (!showToken) printMessage("The token is masked; add --show-token to print it in full.");
      return *answer.accessToken;
    }
    // Checked before sleeping, so a sleep that would end past the deadline is never started and
    // the error comes promptly.
    if (std::chrono::steady_clock::now() + std::chrono::duration<double>(interval) > deadline)
      throw std::runtime_error(fmt::format("the code {} was not linked within {:.0f} seconds", code, limit));
    std::this_thread::sleep_for(std::chrono::duration<double>(interval));
  }
}

// Turns the callback form of getFolderOrCreate into a blocking call. The promise sits in a
// shared_ptr because the completion lambda holds a copy and may run on another queue thread; the
// outer get() waits, and the inner get() unwraps the Result.
vantry::PutioFile resolveFolder(const std::string& path, const vantry::PutioAuthProviderRef& auth) {
  auto promise = std::make_shared<std::promise<baseworks::Result<vantry::PutioFile>>>();
  auto future = promise->get_future();
  vantry::PutioFileAtPathRequest::getFolderOrCreate(path, auth, netlace::Queue::global(),
                                                   [promise](auto result) { promise->set_value(std::move(result)); });
  return future.get().get();
}

// The folder a path names, without creating anything; throws naming the first missing piece.
vantry::PutioFile existingFolder(const std::vector<std::string>& names, const vantry::PutioAuthProviderRef& auth) {
  using RT = vantry::PutioAPIFilesListRequest::RequestType;
  // An empty current means the root. Each name lists only the folder children of the current
  // folder, up to 1000 per request, and picks the first whose name matches exactly.
  std::optional<vantry::PutioFile> current;
  std::string walked;
  for (const auto& name : names) {
    auto page = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesListRequest(
        auth, current ? RT::parentID(current->identifier()) : RT::root(),
        std::set<vantry::PutioAPIFileType>{vantry::PutioAPIFileType::folder}, 1000));
    // Accumulates the path walked so far for the error. For example, names {"Movies", "New"} with
    // New absent produce "no folder /Movies/New".
    walked += "/" + name;
    auto it = std::find_if(page.files.begin(), page.files.end(),
                           [&](const auto& f) { return f.identification().name == name; });
    if (it == page.files.end()) throw std::runtime_error("no folder " + walked + " (add -p to create it)");
    current = *it;
  }
  // Reached only when names is empty. runMkdir never gets here, because it sends an empty parent
  // list to the root case instead.
  if (!current) throw UsageError("the path names no folder");
  return *current;
}

// While an upload runs, a line on a terminal shows a bar, the bytes sent and the rate, redrawn a few
// times a second from counts the transfer thread leaves; nothing is drawn when standard error is not
// a terminal.
class UploadProgressLine {
 public:
  // The ticker thread starts in the constructor body, after every member including ticker_
  // (declared last) is initialized, so run() never sees an unbuilt mutex or atomic. No thread
  // exists when standard error is not a terminal.
  explicit UploadProgressLine(std::string what) : what_(std::move(what)), terminal_(isatty(STDERR_FILENO) != 0) {
    if (terminal_) ticker_ = std::thread([this] { run(); });
  }
  // Joining here matters: destroying a still-joinable std::thread would terminate the program.
  // stop() makes a second call harmless.
  ~UploadProgressLine() { stop(); }
  UploadProgressLine(const UploadProgressLine&) = delete;
  UploadProgressLine& operator=(const UploadProgressLine&) = delete;

  // For sendUpload: called on the transfer thread, so it only stores the counts. Empty when nothing
  // is drawn.
  vantry::UploadProgress callback() {
    // An empty callback when nothing is drawn, so the transfer thread does no counting.
    if (!terminal_) return {};
    return [this](std::uint64_t sent, std::uint64_t total) {
      sent_.store(sent, std::memory_order_relaxed);
      total_.store(total, std::memory_order_relaxed);
    };
  }
  // Safe to call more than once: the flag is set under the mutex and later calls return at once.
  // The notify cuts the ticker's 250 ms wait short, the join waits for its last draw, and the
  // final escape sequence erases the bar before any other output.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    if (terminal_) std::cerr << "\r\033[K" << std::flush;
  }
  // Measured from construction of the line, so it includes everything after the progress object
  // was made.
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count(); }

 private:
  // Holds the mutex while drawing. wait_for releases it while sleeping, so stop() can set the flag
  // between draws, and the loop exits on the next check.
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      std::cerr << "\r\033[K" << line() << std::flush;
      wake_.wait_for(lock, std::chrono::milliseconds(250));
    }
  }
  // Until a total is known, only the label and elapsed seconds appear. Worked example: 6291456 of
  // 25165824 bytes gives fraction 0.25, 6 of 24 cells filled, and "[######------------------]  25%
  // 6.0 MB of 24.0 MB".
  std::string line() const {
    const std::uint64_t sent = sent_.load(std::memory_order_relaxed), total = total_.load(std::memory_order_relaxed);
    const double elapsed = seconds();
    if (total == 0) return fmt::format("{} {:.0f} s", what_, elapsed);
    constexpr int width = 24;
    // Capped at 1 so a sent count ahead of the total cannot overfill the bar or give a negative
    // dash count.
    const double fraction = std::min(1.0, static_cast<double>(sent) / static_cast<double>(total));
    const int filled = static_cast<int>(fraction * width);
    // Guarded so the very first draw, with zero elapsed time, does not divide by zero.
    const double rate = elapsed > 0 ? static_cast<double>(sent) / elapsed : 0;
    return fmt::format("{} [{}{}] {:3.0f}% {} of {}, {}/s", what_, std::string(static_cast<std::size_t>(filled), '#'),
                       std::string(static_cast<std::size_t>(width - filled), '-'), fraction * 100,
                       humanSize(static_cast<double>(sent)), humanSize(static_cast<double>(total)), humanSize(rate));
  }

  std::string what_;
  bool terminal_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  // Written by the transfer thread and read by the ticker. Relaxed order is enough because the
  // values only feed the display and guard no other data.
  std::atomic<std::uint64_t> sent_{0}, total_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread ticker_;
};

// timeRemaining and creationDate are added only when present, so consumers must treat both keys as
// optional.
boost::json::object transferJSON(const vantry::PutioTransfer& t) {
  boost::json::object o{{"id", t.id()},
                        {"name", t.name()},
                        {"status", t.status().description()},
                        {"isReady", t.isReady()}};
  if (auto remaining = t.status().timeRemaining()) o["timeRemaining"] = *remaining;
  if (t.creationDate()) o["creationDate"] = vantry::utcText(*t.creationDate());
  return o;
}

// Any configuration key, read as the JSON answer it is.
class RawConfigGetRequest final : public vantry::PutioAPIConfigGetRequest {
 public:
  // Parses the configuration answer as raw JSON instead of a typed model, which lets any key be
  // read.
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::json;
  using ReturnType = boost::json::value;
  // The body must be a JSON object. A missing "value" member yields JSON null rather than an
  // error, so an unset key prints as null.
  static ReturnType constructResponse(const boost::json::value& json) {
    const auto* o = json.if_object();
    if (!o) throw netlace::ObjectConstructionError("expected a JSON object");
    const auto* value = o->if_contains("value");
    return value ? *value : boost::json::value(nullptr);
  }
  RawConfigGetRequest(std::string key, vantry::PutioAuthProviderRef auth)
      : vantry::PutioAPIConfigGetRequest(std::move(auth)), key_(std::move(key)) {}
  // Overrides the configuration key the base request addresses with the one given on the command
  // line.
  std::string config() const override { return key_; }

 private:
  std::string key_;
};

// Stores an arbitrary JSON object under any key; the answer is constructed as a
// PutioRequestStatus.
class RawConfigPutRequest final : public vantry::PutioAPIConfigUpdateRequest,
                                  public netlace::ObjectConstructibleResponse<vantry::PutioRequestStatus> {
 public:
  RawConfigPutRequest(std::string key, baseworks::JSONDictionary value, vantry::PutioAuthProviderRef auth)
      : vantry::PutioAPIConfigUpdateRequest(std::move(auth)), key_(std::move(key)), value_(std::move(value)) {}
  std::string config() const override { return key_; }
  // Returns the stored object for the base request to send as the new value.
  baseworks::JSONDictionary value() const override { return value_; }

 private:
  std::string key_;
  baseworks::JSONDictionary value_;
};

// Each subcommand: its options, an install function that adds it under `putio`, and a run function
// that does the work once the command line is parsed.
using PutioOptionsRef = std::shared_ptr<PutioOptions>;

// Sets the context's action to run(options) once the subcommand is chosen.
template <class Options, class Run>
void onChosen(CLI::App* cmd, Context& context, std::shared_ptr<Options> options, Run run) {
  // CLI11 runs this callback once the subcommand has been parsed. The work is deferred into
  // context.action so it runs after every option is filled. The action captures context by
  // reference, so the context must outlive the action; options are held by shared_ptr.
  cmd->callback([&context, options, run] {
    context.action = [&context, options, run] { return run(*options, context); };
  });
}

struct LoginOptions {
  std::string appID;
  // Defaults: poll every 5 seconds and give up after 600; installLogin bounds both.
  double interval = 5;
  double limit = 600;
  bool showToken = false;
};

// The returned token is not kept; it has already been printed, masked unless --show-token was
// given.
int runLogin(const LoginOptions& l, const Context& context) {
  loginCode(l.appID, l.interval, l.limit, l.showToken, context.json);
  return 0;
}

// login-code takes no shared PutioOptions, so it works without a token, which it is meant to
// obtain.
void installLogin(CLI::App& putio, Context& context) {
  auto l = std::make_shared<LoginOptions>();
  auto* cmd = putio.add_subcommand("login-code", "Out-of-band login: print a code, then wait until it is linked");
  cmd->add_option("APP_ID", l->appID, "Your Put.io application id")->required();
  cmd->add_option("--interval", l->interval, "Seconds between verifications (default 5)")->check(CLI::Range(0.1, 600.0));
  cmd->add_option("--time-limit", l->limit, "Seconds to wait for the link (default 600)")->check(CLI::Range(1.0, 86400.0));
  cmd->add_flag("--show-token", l->showToken, "Print the new token in full");
  onChosen(cmd, context, l, runLogin);
}

struct ListOptions {
  PutioOptionsRef putio;
  std::string folder;
};

// An empty folder id lists the root. Pages of up to 1000 are requested and the cursor is followed
// until the server returns none, so the whole folder is printed at once.
int runList(const ListOptions& o, const Context& context) {
  auto auth = o.putio->provider();
  using RT = vantry::PutioAPIFilesListRequest::RequestType;
  auto page = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesListRequest(
      auth, o.folder.empty() ? RT::root() : RT::parentID(o.folder), std::nullopt, 1000));
  std::vector<vantry::PutioFile> files = page.files;
  while (page.cursor) {
    page = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesListContinuationRequest(auth, page.cursor, 1000));
    files.insert(files.end(), page.files.begin(), page.files.end());
  }
  printFiles(files, context.json, false);
  return 0;
}

void installList(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<ListOptions>(ListOptions{putioOptions, {}});
  auto* cmd = putio.add_subcommand("ls", "List a folder (the root by default)");
  cmd->add_option("FOLDER_ID", o->folder, "Folder id");
  onChosen(cmd, context, o, runList);
}

struct SearchOptions {
  PutioOptionsRef putio;
  std::string text;
};

// Makes a single request with a limit of 100 and prints whatever that one answer holds.
int runSearch(const SearchOptions& o, const Context& context) {
  auto page = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesSearchRequest(o.putio->provider(), o.text, 100));
  printFiles(page.files, context.json, false);
  return 0;
}

void installSearch(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<SearchOptions>(SearchOptions{putioOptions, {}});
  auto* cmd = putio.add_subcommand("search", "Search files by name");
  cmd->add_option("TEXT", o->text, "Search text")->required();
  onChosen(cmd, context, o, runSearch);
}

// Uses the flat all-files walk; how deep the printed tree goes depends on which folders that walk
// marks as fetched.
int runTree(const PutioOptions& o, const Context& context) {
  printFiles(flatWalk(o.provider()), context.json, true);
  return 0;
}

void installTree(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  onChosen(putio.add_subcommand("tree", "Every folder and video in one flat walk, printed as a tree"), context,
           putioOptions, runTree);
}

struct WalkOptions {
  PutioOptionsRef putio;
  std::string folder;
  std::vector<std::string> shared;
};

// The shared ids become a set, so repeated --shared values collapse into one.
int runWalk(const WalkOptions& o, const Context& context) {
  auto files = treeWalk(o.putio->provider(), o.folder, {o.shared.begin(), o.shared.end()});
  printFiles(files, context.json, true);
  return 0;
}

void installWalk(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<WalkOptions>(WalkOptions{putioOptions, {}, {}});
  auto* cmd = putio.add_subcommand("walk", "Walk a folder tree folder by folder (the root by default)");
  cmd->add_option("FOLDER_ID", o->folder, "Folder id");
  cmd->add_option("--shared", o->shared, "Ids of shared items to keep (others are left out)");
  onChosen(cmd, context, o, runWalk);
}

struct LeavesOptions {
  PutioOptionsRef putio;
  // Defaults that skip sample and extras folders, and videos whose names contain "sample".
  std::vector<std::string> folderExcludes{"sample", "samples", "extras"};
  std::vector<std::string> fileExcludes{"sample"};
  double minimumMegabytes = 50;
};

// Exclusion texts are lowercased before use. The size floor is converted from MB to bytes, so the
// default 50 becomes 52428800.
int runLeaves(const LeavesOptions& o, const Context& context) {
  std::set<std::string> folders, files;
  for (const auto& f : o.folderExcludes) folders.insert(baseworks::lowercased(f));
  for (const auto& f : o.fileExcludes) files.insert(baseworks::lowercased(f));
  auto leaves = vantry::PutioFile::getAllLeafFilesRecursively(flatWalk(o.putio->provider()), folders, files,
                                                              o.minimumMegabytes * 1048576.0);
  if (context.json) {
    for (const auto& f : leaves) printJSONLine(boost::json::value_from(f));
  } else {
    for (const auto& f : leaves)
      std::cout << f.identification().fullPath << "  [" << f.id() << ", " << humanSize(f.size()) << "]\n";
  }
  return 0;
}

void installLeaves(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<LeavesOptions>();
  o->putio = putioOptions;
  auto* cmd = putio.add_subcommand("leaves", "Playable videos of the whole account (flat walk)");
  cmd->add_option("--folder-exclude", o->folderExcludes, "Folder names to skip whole (default: sample samples extras)");
  cmd->add_option("--file-exclude", o->fileExcludes, "Texts whose presence in a video name skips it (default: sample)");
  cmd->add_option("--min-size", o->minimumMegabytes, "Minimum video size in MB (default 50)")->check(CLI::NonNegativeNumber);
  onChosen(cmd, context, o, runLeaves);
}

struct HlsOptions {
  PutioOptionsRef putio;
  std::string id;
  bool showToken = false;
};

// Builds the address from a second provider holding either the real or the masked token. A masked
// address therefore does not carry a usable token, and the real token is printed only with
// --show-token.
int runHls(const HlsOptions& o, const Context& context) {
  auto auth = o.putio->provider();
  std::string token = auth->authorizationToken();
  vantry::StaticPutioAPIToken shown(o.showToken ? token : masked(token));
  std::string url = vantry::PutioFile::videoURLForAuthProvider(o.id, shown);
  if (context.json) {
    printJSONLine(boost::json::object{{"url", url}});
  } else {
    std::cout << url << "\n";
  }
  return 0;
}

void installHls(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<HlsOptions>(HlsOptions{putioOptions, {}, false});
  auto* cmd = putio.add_subcommand("hls", "The HLS playlist address of a video (the token masked)");
  cmd->add_option("FILE_ID", o->id, "File id")->required();
  cmd->add_flag("--show-token", o->showToken, "Print the address with the token in full");
  onChosen(cmd, context, o, runHls);
}

struct MkdirOptions {
  PutioOptionsRef putio;
  std::string path;
  bool parents = false;
};

// components splits the path, and a path with no names is rejected. With -p, missing folders are
// made along the way. Otherwise every parent must already exist and only the last name is created.
// For example, "/Movies/New" looks up Movies and then creates New inside it.
int runMkdir(const MkdirOptions& o, const Context& context) {
  auto auth = o.putio->provider();
  auto names = vantry::PutioFileAtPathRequest::components(o.path);
  if (names.empty()) throw UsageError("the path \"" + o.path + "\" names no folder");
  vantry::PutioFile folder = [&] {
    if (o.parents) return resolveFolder(o.path, auth);
    std::vector<std::string> parents(names.begin(), names.end() - 1);
    // A single name has no parents, so the folder is created in the root.
    auto location = parents.empty()
                        ? vantry::PutioAPIFolderCreationLocation::root(names.back())
                        : vantry::PutioAPIFolderCreationLocation::parent(existingFolder(parents, auth).identifier(), names.back());
    return netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesFolderCreationRequest(location, auth)).file;
  }();
  printFiles({folder}, context.json, false);
  return 0;
}

void installMkdir(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<MkdirOptions>(MkdirOptions{putioOptions, {}, false});
  auto* cmd = putio.add_subcommand("mkdir", "Create a folder by path");
  cmd->add_flag("-p,--parents", o->parents, "Create missing folders along the path (and reuse existing ones)");
  cmd->add_option("PATH", o->path, "Folder path, for example /Movies/New")->required();
  onChosen(cmd, context, o, runMkdir);
}

struct UploadOptions {
  PutioOptionsRef putio;
  std::string file;
  std::string to;
  std::string name;
};

// The file is read while it is sent, so its size does not matter.
int runUpload(const UploadOptions& o, const Context& context) {
  // The destination folder is resolved, and created when missing, before any bytes are read.
  auto auth = o.putio->provider();
  auto folder = resolveFolder(o.to, auth);
  // The default name is the text after the last slash. With no slash, npos + 1 wraps to 0 and the
  // whole argument is used, so "clips/a.mkv" gives "a.mkv" and "a.mkv" stays as is.
  std::string name = o.name.empty() ? o.file.substr(o.file.find_last_of('/') + 1) : o.name;
  auto content = netlace::FormPartContent::file(o.file);
  // The size is read before content is moved into the request.
  double megabytes = vantry::bytesToMegabytes(static_cast<double>(content.size()));
  vantry::PutioAPIDataFileUploadRequest request(auth, std::move(content), name, folder.identifier());
  UploadProgressLine progress(fmt::format("uploading {} to {}", name, o.to));
  auto uploaded = vantry::sendUpload(request, progress.callback()).file;
  // Stopped before the summary so the bar is erased first and the message is not printed over it.
  progress.stop();
  printMessage(fmt::format("uploaded {:.1f} MB in {:.1f} s", megabytes, progress.seconds()));
  printFiles({uploaded}, context.json, false);
  return 0;
}

void installUpload(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<UploadOptions>(UploadOptions{putioOptions, {}, {}, {}});
  auto* cmd = putio.add_subcommand("upload", "Upload a file into a folder given by path (created when missing)");
  cmd->add_option("FILE", o->file, "Local file")->required()->check(CLI::ExistingFile);
  cmd->add_option("--to", o->to, "Folder path on Put.io, for example /Uploads")->required();
  cmd->add_option("--name", o->name, "Name on Put.io (default: the local file's name)");
  onChosen(cmd, context, o, runUpload);
}

struct RemoveOptions {
  PutioOptionsRef putio;
  std::vector<std::string> ids;
  bool skipTrash = false;
};

// Every id is looked up before deletion, so an unknown id throws before anything is deleted. All
// files then go in one deletion request, to the trash unless --skip-trash is given.
int runRemove(const RemoveOptions& o, const Context& context) {
  auto auth = o.putio->provider();
  std::vector<vantry::PutioFile> files;
  for (const auto& id : o.ids)
    files.push_back(netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFileInfoRequest(id, auth)).file);
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesDeletionRequest(auth, files, o.skipTrash));
  if (context.json) {
    printJSONLine(boost::json::object{{"status", answer.status.rawValue()}, {"deleted", files.size()}});
  } else {
    for (const auto& f : files) std::cout << "deleted " << f.identification().name << " [" << f.id() << "]\n";
  }
  return 0;
}

void installRemove(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<RemoveOptions>(RemoveOptions{putioOptions, {}, false});
  auto* cmd = putio.add_subcommand("rm", "Delete files and folders by id");
  cmd->add_option("ID", o->ids, "File ids")->required();
  cmd->add_flag("--skip-trash", o->skipTrash, "Delete for good instead of moving to the trash");
  onChosen(cmd, context, o, runRemove);
}

struct FileIDOptions {
  PutioOptionsRef putio;
  std::string id;
};

// Prints the download address as plain text or as a one-key JSON line.
int runURL(const FileIDOptions& o, const Context& context) {
  auto url = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFileURLRequest(o.id, o.putio->provider())).url;
  if (context.json) {
    printJSONLine(boost::json::object{{"url", url}});
  } else {
    std::cout << url << "\n";
  }
  return 0;
}

void installURL(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<FileIDOptions>(FileIDOptions{putioOptions, {}});
  auto* cmd = putio.add_subcommand("url", "The download address of a file");
  cmd->add_option("ID", o->id, "File id")->required();
  onChosen(cmd, context, o, runURL);
}

// Requests the conversion, then makes one status query without waiting for it to finish. When the
// server reports that no conversion is needed, the status query is skipped.
int runMP4(const FileIDOptions& o, const Context& context) {
  auto auth = o.putio->provider();
  auto file = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFileInfoRequest(o.id, auth)).file;
  auto started = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIMP4ConversionRequest(file, auth));
  if (started.status == vantry::PutioRequestStatus::notRequired) {
    if (context.json) {
      printJSONLine(boost::json::object{{"status", "NOT_REQUIRED"}});
    } else {
      std::cout << file.identification().name << " needs no conversion\n";
    }
    return 0;
  }
  auto state = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIMP4ConversionStatusRequest(file, auth));
  if (context.json) {
    printJSONLine(boost::json::value_from(state));
  } else {
    std::cout << file.identification().name << ": " << vantry::PutioMP4Conversion::rawValue(state.status) << " "
              << state.progress << "%\n";
  }
  return 0;
}

void installMP4(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<FileIDOptions>(FileIDOptions{putioOptions, {}});
  auto* cmd = putio.add_subcommand("mp4", "Start the MP4 conversion of a video, then show its state");
  cmd->add_option("ID", o->id, "File id")->required();
  onChosen(cmd, context, o, runMP4);
}

// Prints one line per transfer: id, status description and name, or the transferJSON form.
int runTransfers(const PutioOptions& o, const Context& context) {
  auto list = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPITransfersListRequest(o.provider()));
  for (const auto& t : list.transfers) {
    if (context.json) {
      printJSONLine(transferJSON(t));
    } else {
      std::cout << t.id() << "  " << t.status().description() << "  " << t.name() << "\n";
    }
  }
  return 0;
}

void installTransfers(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  onChosen(putio.add_subcommand("transfers", "List transfers"), context, putioOptions, runTransfers);
}

struct AddTransferOptions {
  PutioOptionsRef putio;
  std::string url;
  // "0" is the root folder id, so a transfer lands in the root unless --to is given.
  std::string to = "0";
};

// Prints the new transfer as the server reports it right after the request.
int runAddTransfer(const AddTransferOptions& o, const Context& context) {
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIAddTransferRequest(o.url, o.to, o.putio->provider()));
  if (context.json) {
    printJSONLine(transferJSON(answer.transfer));
  } else {
    std::cout << "added " << answer.transfer.id() << "  " << answer.transfer.status().description() << "  "
              << answer.transfer.name() << "\n";
  }
  return 0;
}

void installAddTransfer(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto o = std::make_shared<AddTransferOptions>();
  o->putio = putioOptions;
  auto* cmd = putio.add_subcommand("add-transfer", "Have Put.io fetch a link or magnet into a folder");
  cmd->add_option("URL", o->url, "Link or magnet text")->required();
  cmd->add_option("--to", o->to, "Folder id (default: the root, 0)");
  onChosen(cmd, context, o, runAddTransfer);
}

// An answer without account info is treated as an expired token. Disk figures go through
// humanSize.
int runAccount(const PutioOptions& o, const Context& context) {
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIAccountInformationRequest(o.provider()));
  const auto* info = answer.info();
  if (!info) throw std::runtime_error("Put.io says the token is no longer valid");
  if (context.json) {
    printJSONLine(boost::json::value_from(*info));
  } else {
    std::cout << info->username << " <" << info->email << ">" << (info->isActive ? "" : " (inactive)") << "\n"
              << "disk: " << humanSize(info->diskSpace.diskUsage) << " used, " << humanSize(info->diskSpace.available)
              << " free of " << humanSize(info->diskSpace.totalSize) << "\n";
  }
  return 0;
}

void installAccount(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  onChosen(putio.add_subcommand("account", "Account information and disk space"), context, putioOptions, runAccount);
}

// A profile without a picture address prints "-" in that column.
int runProfiles(const PutioOptions& o, const Context& context) {
  auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIUserProfilesRequest(o.provider()));
  for (const auto& p : answer.profiles) {
    if (context.json) {
      printJSONLine(boost::json::value_from(p));
    } else {
      std::cout << p.id << "  " << p.name << "  " << p.pictureURL.value_or("-") << "\n";
    }
  }
  return 0;
}

void installProfiles(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  onChosen(putio.add_subcommand("profiles", "The app's profiles kept in the Put.io configuration"), context, putioOptions,
           runProfiles);
}

struct ConfigOptions {
  PutioOptionsRef putio;
  std::string key;
  std::string value;  // put only
};

// Always prints a JSON line, with or without --json, because the value is raw JSON.
int runConfigGet(const ConfigOptions& o, const Context&) {
  printJSONLine(netlace::requestAndConstructSuccessOrThrow(RawConfigGetRequest(o.key, o.putio->provider())));
  return 0;
}

// The value must parse as a JSON object. A parse error, or any other JSON kind such as an array or
// a number, fails as a usage error before any request is sent.
int runConfigPut(const ConfigOptions& o, const Context& context) {
  boost::system::error_code ec;
  auto value = boost::json::parse(o.value, ec);
  if (ec || !value.is_object()) throw UsageError("the value must be a JSON object");
  auto status = netlace::requestAndConstructSuccessOrThrow(RawConfigPutRequest(o.key, value.as_object(), o.putio->provider()));
  if (context.json) {
    printJSONLine(boost::json::object{{"status", status.rawValue()}});
  } else {
    std::cout << "stored " << o.key << "\n";
  }
  return 0;
}

// Exactly one of get or put must follow. Each has its own options object, so the key parsed for
// one never leaks into the other.
void installConfig(CLI::App& putio, Context& context, const PutioOptionsRef& putioOptions) {
  auto* config = putio.add_subcommand("config", "Read or write one key of the Put.io configuration");
  config->require_subcommand(1);
  auto g = std::make_shared<ConfigOptions>(ConfigOptions{putioOptions, {}, {}});
  auto* get = config->add_subcommand("get", "Print the value stored under KEY");
  get->add_option("KEY", g->key, "Configuration key")->required();
  onChosen(get, context, g, runConfigGet);
  auto p = std::make_shared<ConfigOptions>(ConfigOptions{putioOptions, {}, {}});
  auto* put = config->add_subcommand("put", "Store a JSON object under KEY");
  put->add_option("KEY", p->key, "Configuration key")->required();
  put->add_option("JSON", p->value, "A JSON object, for example '{\"volume\": 3}'")->required();
  onChosen(put, context, p, runConfigPut);
}

// One PutioOptions instance, filled by --token at the putio level, is shared by every subcommand
// except login-code. Each subcommand reads the token only when its action runs.
void installPutio(CLI::App& app, Context& context) {
  auto* putio = app.add_subcommand("putio", "Put.io: login, listing, tree walks, file operations, transfers, account");
  putio->require_subcommand(1);
  auto options = std::make_shared<PutioOptions>();
  putio->add_option("--token", options->token, "Put.io access token (or VANTRY_PUTIO_TOKEN); never printed");
  installLogin(*putio, context);
  installList(*putio, context, options);
  installSearch(*putio, context, options);
  installTree(*putio, context, options);
  installWalk(*putio, context, options);
  installLeaves(*putio, context, options);
  installHls(*putio, context, options);
  installMkdir(*putio, context, options);
  installUpload(*putio, context, options);
  installRemove(*putio, context, options);
  installURL(*putio, context, options);
  installMP4(*putio, context, options);
  installTransfers(*putio, context, options);
  installAddTransfer(*putio, context, options);
  installAccount(*putio, context, options);
  installProfiles(*putio, context, options);
  installConfig(*putio, context, options);
}

// Registration happens during static initialization through the return value; 40 is the number
// passed to registerCommand.
const bool registered = registerCommand(40, installPutio);

// Walks the whole tree from the root with a fixed token, keeping shared item "30". It prints the
// tree, then counts leaf videos over 50 MB outside sample folders and names, along with the folder
// count.
const bool walkStep = registerDemoStep({40, "putio-walk", "Put.io: walk a folder tree", [](DemoContext&) {
  auto auth = std::make_shared<vantry::StaticPutioAPIToken>("sandbox-token");
  vantry::PutioAPIAsyncRecursiveFilesTreeRequest request(std::nullopt, std::nullopt, {}, auth, {"30"});
  auto files = request.fetch();
  printTree(files);
  auto leaves = vantry::PutioFile::getAllLeafFilesRecursively(files, {"sample"}, {"sample"}, 50 * 1048576.0);
  std::cout << leaves.size() << " playable videos over 50 MB, " << vantry::recursiveFoldersCount(files) << " folders\n";
}});

// The first path has a doubled and a trailing slash, and the second has no leading slash. Both
// must resolve to the same folder id, or the step throws. The upload body is 3 << 20 bytes, that
// is 3 MB of 'v', sent without a progress callback; the folder's listing is then printed one level
// deep.
const bool uploadStep = registerDemoStep({41, "putio-upload", "Put.io: upload a file to a folder by path", [](DemoContext&) {
  auto auth = std::make_shared<vantry::StaticPutioAPIToken>("sandbox-token");
  auto folder = resolveFolder("/Vantry Demo//Uploads/", auth);
  std::cout << "folder " << folder.identification().name << " [" << folder.id() << "] inside ["
            << folder.identification().parentFolderId << "]\n";
  std::string bytes(3u << 20, 'v');
  vantry::PutioAPIDataFileUploadRequest request(auth, bytes, "demo clip.mkv", folder.identifier());
  auto uploaded = vantry::sendUpload(request).file;
  std::cout << "uploaded " << uploaded.identification().name << " [" << uploaded.id() << ", "
            << humanSize(uploaded.size()) << "]\n";
  // The same path again finds the folder instead of making another.
  if (resolveFolder("Vantry Demo/Uploads", auth).id() != folder.id()) throw std::runtime_error("the folder was made twice");
  using RT = vantry::PutioAPIFilesListRequest::RequestType;
  auto listing = netlace::requestAndConstructSuccessOrThrow(
      vantry::PutioAPIFilesListRequest(auth, RT::parentID(folder.identifier()), std::nullopt, 100));
  for (const auto& f : listing.files) printFileLine(f, 1);
}});

}  // namespace
}  // namespace cli
