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
#include <fstream>
#include <iterator>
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
  if (token.size() <= 8) return std::string(token.size(), '*');
  return token.substr(0, 4) + std::string(token.size() - 4, '*');
}

std::string humanSize(double bytes) {
  static const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  return unit == 0 ? fmt::format("{:.0f} B", bytes) : fmt::format("{:.1f} {}", bytes, units[unit]);
}

void printFileLine(const vantry::PutioFile& f, int depth = 0) {
  bool folder = f.contentType().isFolder();
  std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ') << f.identification().name << (folder ? "/" : "")
            << "  [" << f.id() << ", " << humanSize(f.size()) << "]\n";
}

void printTree(const std::vector<vantry::PutioFile>& files, int depth = 0) {
  for (const auto& f : files) {
    printFileLine(f, depth);
    if (const auto* folder = f.contentType().asFolder(); folder && folder->state.isFetched())
      printTree(folder->state.files(), depth + 1);
  }
}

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
  void allFilesListRequest(vantry::PutioAPIAllFilesListRequest&,
                           const baseworks::Result<std::vector<vantry::PutioFile>>& result) override {
    if (done_.exchange(true)) return;
    if (const auto* files = result.value()) {
      promise_.set_value(*files);
    } else {
      promise_.set_exception(result.error());
    }
  }
  std::vector<vantry::PutioFile> wait() { return promise_.get_future().get(); }

 private:
  std::atomic<bool> done_{false};
  std::promise<std::vector<vantry::PutioFile>> promise_;
};

std::vector<vantry::PutioFile> flatWalk(const vantry::PutioAuthProviderRef& auth) {
  auto waiter = std::make_shared<FlatWalkWaiter>();
  auto walker = vantry::PutioAPIAllFilesListRequest::make(auth);
  walker->setDelegate(waiter);
  walker->start();
  return waiter->wait();
}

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

std::string loginCode(const std::string& appID, double interval, double limit, bool showToken, bool json) {
  auto code = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPILoginCodeRequest(appID)).code;
  if (json) {
    printJSONLine(boost::json::object{{"code", code}});
  } else {
    std::cout << "code: " << code << "\n";
  }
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
    if (std::chrono::steady_clock::now() + std::chrono::duration<double>(interval) > deadline)
      throw std::runtime_error(fmt::format("the code {} was not linked within {:.0f} seconds", code, limit));
    std::this_thread::sleep_for(std::chrono::duration<double>(interval));
  }
}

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
  std::optional<vantry::PutioFile> current;
  std::string walked;
  for (const auto& name : names) {
    auto page = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesListRequest(
        auth, current ? RT::parentID(current->identifier()) : RT::root(),
        std::set<vantry::PutioAPIFileType>{vantry::PutioAPIFileType::folder}, 1000));
    walked += "/" + name;
    auto it = std::find_if(page.files.begin(), page.files.end(),
                           [&](const auto& f) { return f.identification().name == name; });
    if (it == page.files.end()) throw std::runtime_error("no folder " + walked + " (add -p to create it)");
    current = *it;
  }
  if (!current) throw UsageError("the path names no folder");
  return *current;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  in.seekg(0);
  std::string data(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !in.read(data.data(), size)) throw std::runtime_error("cannot read " + path);
  return data;
}

// While an upload runs, a line on a terminal shows how long it has been going; the engine reports
// no byte counts, so the rate appears when it is done.
class ProgressLine {
 public:
  explicit ProgressLine(std::string what) : what_(std::move(what)), terminal_(isatty(STDERR_FILENO) != 0) {
    if (terminal_) ticker_ = std::thread([this] { run(); });
  }
  ~ProgressLine() { stop(); }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    if (terminal_) std::cerr << "\r\033[K";
  }
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count(); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      std::cerr << "\r" << what_ << " " << fmt::format("{:.0f} s", seconds()) << std::flush;
      wake_.wait_for(lock, std::chrono::milliseconds(500));
    }
  }
  std::string what_;
  bool terminal_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread ticker_;
};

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
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::json;
  using ReturnType = boost::json::value;
  static ReturnType constructResponse(const boost::json::value& json) {
    const auto* o = json.if_object();
    if (!o) throw netlace::ObjectConstructionError("expected a JSON object");
    const auto* value = o->if_contains("value");
    return value ? *value : boost::json::value(nullptr);
  }
  RawConfigGetRequest(std::string key, vantry::PutioAuthProviderRef auth)
      : vantry::PutioAPIConfigGetRequest(std::move(auth)), key_(std::move(key)) {}
  std::string config() const override { return key_; }

 private:
  std::string key_;
};

class RawConfigPutRequest final : public vantry::PutioAPIConfigUpdateRequest,
                                  public netlace::ObjectConstructibleResponse<vantry::PutioRequestStatus> {
 public:
  RawConfigPutRequest(std::string key, baseworks::JSONDictionary value, vantry::PutioAuthProviderRef auth)
      : vantry::PutioAPIConfigUpdateRequest(std::move(auth)), key_(std::move(key)), value_(std::move(value)) {}
  std::string config() const override { return key_; }
  baseworks::JSONDictionary value() const override { return value_; }

 private:
  std::string key_;
  baseworks::JSONDictionary value_;
};

const bool registered = registerCommand(40, [](CLI::App& app, Context& context) {
  auto* putio = app.add_subcommand("putio", "Put.io: login, listing, tree walks, file operations, transfers, account");
  putio->require_subcommand(1);
  auto options = std::make_shared<PutioOptions>();
  putio->add_option("--token", options->token, "Put.io access token (or VANTRY_PUTIO_TOKEN); never printed");

  {
    struct Login {
      std::string appID;
      double interval = 5;
      double limit = 600;
      bool showToken = false;
    };
    auto l = std::make_shared<Login>();
    auto* cmd = putio->add_subcommand("login-code", "Out-of-band login: print a code, then wait until it is linked");
    cmd->add_option("APP_ID", l->appID, "Your Put.io application id")->required();
    cmd->add_option("--interval", l->interval, "Seconds between verifications (default 5)")->check(CLI::Range(0.1, 600.0));
    cmd->add_option("--time-limit", l->limit, "Seconds to wait for the link (default 600)")->check(CLI::Range(1.0, 86400.0));
    cmd->add_flag("--show-token", l->showToken, "Print the new token in full");
    cmd->callback([&context, l] {
      context.action = [&context, l] {
        loginCode(l->appID, l->interval, l->limit, l->showToken, context.json);
        return 0;
      };
    });
  }
  {
    auto folder = std::make_shared<std::string>();
    auto* cmd = putio->add_subcommand("ls", "List a folder (the root by default)");
    cmd->add_option("FOLDER_ID", *folder, "Folder id");
    cmd->callback([&context, options, folder] {
      context.action = [&context, options, folder] {
        auto auth = options->provider();
        using RT = vantry::PutioAPIFilesListRequest::RequestType;
        auto page = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesListRequest(
            auth, folder->empty() ? RT::root() : RT::parentID(*folder), std::nullopt, 1000));
        std::vector<vantry::PutioFile> files = page.files;
        while (page.cursor) {
          page = netlace::requestAndConstructSuccessOrThrow(
              vantry::PutioAPIFilesListContinuationRequest(auth, page.cursor, 1000));
          files.insert(files.end(), page.files.begin(), page.files.end());
        }
        printFiles(files, context.json, false);
        return 0;
      };
    });
  }
  {
    auto text = std::make_shared<std::string>();
    auto* cmd = putio->add_subcommand("search", "Search files by name");
    cmd->add_option("TEXT", *text, "Search text")->required();
    cmd->callback([&context, options, text] {
      context.action = [&context, options, text] {
        auto page =
            netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesSearchRequest(options->provider(), *text, 100));
        printFiles(page.files, context.json, false);
        return 0;
      };
    });
  }
  putio->add_subcommand("tree", "Every folder and video in one flat walk, printed as a tree")
      ->callback([&context, options] {
        context.action = [&context, options] {
          printFiles(flatWalk(options->provider()), context.json, true);
          return 0;
        };
      });
  {
    struct Walk {
      std::string folder;
      std::vector<std::string> shared;
    };
    auto w = std::make_shared<Walk>();
    auto* cmd = putio->add_subcommand("walk", "Walk a folder tree folder by folder (the root by default)");
    cmd->add_option("FOLDER_ID", w->folder, "Folder id");
    cmd->add_option("--shared", w->shared, "Ids of shared items to keep (others are left out)");
    cmd->callback([&context, options, w] {
      context.action = [&context, options, w] {
        auto files = treeWalk(options->provider(), w->folder, {w->shared.begin(), w->shared.end()});
        printFiles(files, context.json, true);
        return 0;
      };
    });
  }
  {
    struct Leaves {
      std::vector<std::string> folderExcludes{"sample", "samples", "extras"};
      std::vector<std::string> fileExcludes{"sample"};
      double minimumMegabytes = 50;
    };
    auto l = std::make_shared<Leaves>();
    auto* cmd = putio->add_subcommand("leaves", "Playable videos of the whole account (flat walk)");
    cmd->add_option("--folder-exclude", l->folderExcludes, "Folder names to skip whole (default: sample samples extras)");
    cmd->add_option("--file-exclude", l->fileExcludes, "Texts whose presence in a video name skips it (default: sample)");
    cmd->add_option("--min-size", l->minimumMegabytes, "Minimum video size in MB (default 50)")->check(CLI::NonNegativeNumber);
    cmd->callback([&context, options, l] {
      context.action = [&context, options, l] {
        std::set<std::string> folders, files;
        for (const auto& f : l->folderExcludes) folders.insert(baseworks::lowercased(f));
        for (const auto& f : l->fileExcludes) files.insert(baseworks::lowercased(f));
        auto leaves = vantry::PutioFile::getAllLeafFilesRecursively(flatWalk(options->provider()), folders, files,
                                                                    l->minimumMegabytes * 1048576.0);
        if (context.json) {
          for (const auto& f : leaves) printJSONLine(boost::json::value_from(f));
        } else {
          for (const auto& f : leaves)
            std::cout << f.identification().fullPath << "  [" << f.id() << ", " << humanSize(f.size()) << "]\n";
        }
        return 0;
      };
    });
  }
  {
    struct Hls {
      std::string id;
      bool showToken = false;
    };
    auto h = std::make_shared<Hls>();
    auto* cmd = putio->add_subcommand("hls", "The HLS playlist address of a video (the token masked)");
    cmd->add_option("FILE_ID", h->id, "File id")->required();
    cmd->add_flag("--show-token", h->showToken, "Print the address with the token in full");
    cmd->callback([&context, options, h] {
      context.action = [&context, options, h] {
        auto auth = options->provider();
        std::string token = auth->authorizationToken();
        vantry::StaticPutioAPIToken shown(h->showToken ? token : masked(token));
        std::string url = vantry::PutioFile::videoURLForAuthProvider(h->id, shown);
        if (context.json) {
          printJSONLine(boost::json::object{{"url", url}});
        } else {
          std::cout << url << "\n";
        }
        return 0;
      };
    });
  }
  {
    struct Mkdir {
      std::string path;
      bool parents = false;
    };
    auto m = std::make_shared<Mkdir>();
    auto* cmd = putio->add_subcommand("mkdir", "Create a folder by path");
    cmd->add_flag("-p,--parents", m->parents, "Create missing folders along the path (and reuse existing ones)");
    cmd->add_option("PATH", m->path, "Folder path, for example /Movies/New")->required();
    cmd->callback([&context, options, m] {
      context.action = [&context, options, m] {
        auto auth = options->provider();
        auto names = vantry::PutioFileAtPathRequest::components(m->path);
        if (names.empty()) throw UsageError("the path \"" + m->path + "\" names no folder");
        vantry::PutioFile folder = [&] {
          if (m->parents) return resolveFolder(m->path, auth);
          std::vector<std::string> parents(names.begin(), names.end() - 1);
          auto location = parents.empty()
                              ? vantry::PutioAPIFolderCreationLocation::root(names.back())
                              : vantry::PutioAPIFolderCreationLocation::parent(existingFolder(parents, auth).identifier(),
                                                                               names.back());
          return netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesFolderCreationRequest(location, auth)).file;
        }();
        printFiles({folder}, context.json, false);
        return 0;
      };
    });
  }
  {
    struct Upload {
      std::string file;
      std::string to;
      std::string name;
    };
    auto u = std::make_shared<Upload>();
    auto* cmd = putio->add_subcommand("upload", "Upload a file into a folder given by path (created when missing)");
    cmd->add_option("FILE", u->file, "Local file")->required()->check(CLI::ExistingFile);
    cmd->add_option("--to", u->to, "Folder path on Put.io, for example /Uploads")->required();
    cmd->add_option("--name", u->name, "Name on Put.io (default: the local file's name)");
    cmd->callback([&context, options, u] {
      context.action = [&context, options, u] {
        auto auth = options->provider();
        auto folder = resolveFolder(u->to, auth);
        std::string name = u->name.empty() ? u->file.substr(u->file.find_last_of('/') + 1) : u->name;
        std::string data = readWholeFile(u->file);
        double megabytes = vantry::bytesToMegabytes(static_cast<double>(data.size()));
        vantry::PutioAPIDataFileUploadRequest request(auth, std::move(data), name, folder.identifier());
        ProgressLine progress(fmt::format("uploading {} ({:.1f} MB) to {}…", name, megabytes, u->to));
        auto uploaded = vantry::sendUpload(request).file;
        progress.stop();
        printMessage(fmt::format("uploaded {:.1f} MB in {:.1f} s", megabytes, progress.seconds()));
        printFiles({uploaded}, context.json, false);
        return 0;
      };
    });
  }
  {
    struct Remove {
      std::vector<std::string> ids;
      bool skipTrash = false;
    };
    auto r = std::make_shared<Remove>();
    auto* cmd = putio->add_subcommand("rm", "Delete files and folders by id");
    cmd->add_option("ID", r->ids, "File ids")->required();
    cmd->add_flag("--skip-trash", r->skipTrash, "Delete for good instead of moving to the trash");
    cmd->callback([&context, options, r] {
      context.action = [&context, options, r] {
        auto auth = options->provider();
        std::vector<vantry::PutioFile> files;
        for (const auto& id : r->ids)
          files.push_back(netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFileInfoRequest(id, auth)).file);
        auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFilesDeletionRequest(auth, files, r->skipTrash));
        if (context.json) {
          printJSONLine(boost::json::object{{"status", answer.status.rawValue()}, {"deleted", files.size()}});
        } else {
          for (const auto& f : files) std::cout << "deleted " << f.identification().name << " [" << f.id() << "]\n";
        }
        return 0;
      };
    });
  }
  {
    auto id = std::make_shared<std::string>();
    auto* cmd = putio->add_subcommand("url", "The download address of a file");
    cmd->add_option("ID", *id, "File id")->required();
    cmd->callback([&context, options, id] {
      context.action = [&context, options, id] {
        auto url = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFileURLRequest(*id, options->provider())).url;
        if (context.json) {
          printJSONLine(boost::json::object{{"url", url}});
        } else {
          std::cout << url << "\n";
        }
        return 0;
      };
    });
  }
  {
    auto id = std::make_shared<std::string>();
    auto* cmd = putio->add_subcommand("mp4", "Start the MP4 conversion of a video, then show its state");
    cmd->add_option("ID", *id, "File id")->required();
    cmd->callback([&context, options, id] {
      context.action = [&context, options, id] {
        auto auth = options->provider();
        auto file = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIFileInfoRequest(*id, auth)).file;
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
      };
    });
  }
  putio->add_subcommand("transfers", "List transfers")->callback([&context, options] {
    context.action = [&context, options] {
      auto list = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPITransfersListRequest(options->provider()));
      for (const auto& t : list.transfers) {
        if (context.json) {
          printJSONLine(transferJSON(t));
        } else {
          std::cout << t.id() << "  " << t.status().description() << "  " << t.name() << "\n";
        }
      }
      return 0;
    };
  });
  {
    struct Add {
      std::string url;
      std::string to = "0";
    };
    auto a = std::make_shared<Add>();
    auto* cmd = putio->add_subcommand("add-transfer", "Have Put.io fetch a link or magnet into a folder");
    cmd->add_option("URL", a->url, "Link or magnet text")->required();
    cmd->add_option("--to", a->to, "Folder id (default: the root, 0)");
    cmd->callback([&context, options, a] {
      context.action = [&context, options, a] {
        auto answer = netlace::requestAndConstructSuccessOrThrow(
            vantry::PutioAPIAddTransferRequest(a->url, a->to, options->provider()));
        if (context.json) {
          printJSONLine(transferJSON(answer.transfer));
        } else {
          std::cout << "added " << answer.transfer.id() << "  " << answer.transfer.status().description() << "  "
                    << answer.transfer.name() << "\n";
        }
        return 0;
      };
    });
  }
  putio->add_subcommand("account", "Account information and disk space")->callback([&context, options] {
    context.action = [&context, options] {
      auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIAccountInformationRequest(options->provider()));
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
    };
  });
  putio->add_subcommand("profiles", "The app's profiles kept in the Put.io configuration")->callback([&context, options] {
    context.action = [&context, options] {
      auto answer = netlace::requestAndConstructSuccessOrThrow(vantry::PutioAPIUserProfilesRequest(options->provider()));
      for (const auto& p : answer.profiles) {
        if (context.json) {
          printJSONLine(boost::json::value_from(p));
        } else {
          std::cout << p.id << "  " << p.name << "  " << p.pictureURL.value_or("-") << "\n";
        }
      }
      return 0;
    };
  });
  {
    auto* config = putio->add_subcommand("config", "Read or write one key of the Put.io configuration");
    config->require_subcommand(1);
    auto key = std::make_shared<std::string>();
    auto* get = config->add_subcommand("get", "Print the value stored under KEY");
    get->add_option("KEY", *key, "Configuration key")->required();
    get->callback([&context, options, key] {
      context.action = [options, key] {
        printJSONLine(netlace::requestAndConstructSuccessOrThrow(RawConfigGetRequest(*key, options->provider())));
        return 0;
      };
    });
    struct Put {
      std::string key;
      std::string value;
    };
    auto p = std::make_shared<Put>();
    auto* put = config->add_subcommand("put", "Store a JSON object under KEY");
    put->add_option("KEY", p->key, "Configuration key")->required();
    put->add_option("JSON", p->value, "A JSON object, for example '{\"volume\": 3}'")->required();
    put->callback([&context, options, p] {
      context.action = [&context, options, p] {
        boost::system::error_code ec;
        auto value = boost::json::parse(p->value, ec);
        if (ec || !value.is_object()) throw UsageError("the value must be a JSON object");
        auto status = netlace::requestAndConstructSuccessOrThrow(RawConfigPutRequest(p->key, value.as_object(), options->provider()));
        if (context.json) {
          printJSONLine(boost::json::object{{"status", status.rawValue()}});
        } else {
          std::cout << "stored " << p->key << "\n";
        }
        return 0;
      };
    });
  }
});

const bool walkStep = registerDemoStep({40, "putio-walk", "Put.io: walk a folder tree", [](DemoContext&) {
  auto auth = std::make_shared<vantry::StaticPutioAPIToken>("sandbox-token");
  vantry::PutioAPIAsyncRecursiveFilesTreeRequest request(std::nullopt, std::nullopt, {}, auth, {"30"});
  auto files = request.fetch();
  printTree(files);
  auto leaves = vantry::PutioFile::getAllLeafFilesRecursively(files, {"sample"}, {"sample"}, 50 * 1048576.0);
  std::cout << leaves.size() << " playable videos over 50 MB, " << vantry::recursiveFoldersCount(files) << " folders\n";
}});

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
