#pragma once
// The tree walk: one request lists one folder page by page, then starts one child request per
// subfolder, reusing a subtree from an earlier walk when the folder's size is unchanged. Listings of
// different folders are in flight together through the session's transfer engine; a request builds
// its children and receives their outcomes on the main queue, so every child is registered before
// any outcome is applied and outcomes are applied one at a time.

#include "baseworks/result.hpp"
#include "netlace/session.hpp"
#include "vantry/putio/files_list.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantry {

class PutioAPIRecursiveFilesTreeRequest;

class PutioAPIRecursiveFilesTreeRequestFailure : public std::runtime_error {
 public:
  enum Case { fetchFailed };
  PutioAPIRecursiveFilesTreeRequestFailure() : std::runtime_error("fetching the Put.io folder tree failed") {}
  Case value() const { return fetchFailed; }
};

class PutioAPIRecursiveFilesTreeRequestDelegate {
 public:
  virtual ~PutioAPIRecursiveFilesTreeRequestDelegate() = default;
  // Called on the main queue with the listed folder's children, or the failure.
  virtual void recursiveFilesRequest(PutioAPIRecursiveFilesTreeRequest& request,
                                     const baseworks::Result<std::vector<PutioFile>>& result) = 0;
};

class PutioAPIRecursiveFilesTreeRequest : public PutioAPIRecursiveFilesTreeRequestDelegate,
                                          public std::enable_shared_from_this<PutioAPIRecursiveFilesTreeRequest> {
 public:
  static constexpr int pageLimit = 1000;

  // parent absent: the root folder. cachedFiles: the same folder's children from an earlier walk.
  // sharedContent: decimal ids of shared (-2) items to keep.
  static std::shared_ptr<PutioAPIRecursiveFilesTreeRequest> make(std::optional<std::size_t> fileInParentIndex,
                                                                 std::optional<PutioFile> parent,
                                                                 std::vector<PutioFile> cachedFiles,
                                                                 PutioAuthProviderRef authProvider,
                                                                 std::set<std::string> sharedContent,
                                                                 netlace::Session& session = netlace::Session::shared());

  void setDelegate(std::weak_ptr<PutioAPIRecursiveFilesTreeRequestDelegate> delegate);
  std::weak_ptr<PutioAPIRecursiveFilesTreeRequestDelegate> delegate() const;
  // Does nothing while fetching; otherwise starts a clean run (an earlier run's files are dropped).
  void start();

  void recursiveFilesRequest(PutioAPIRecursiveFilesTreeRequest& child,
                             const baseworks::Result<std::vector<PutioFile>>& result) override;
  // Builds the cache map and the children once the listing is complete (on the main queue).
  void handleCompletionOfAllNetworkRequests();
  void buildContents(std::size_t fileIndex, PutioFile parent, std::vector<PutioFile> cachedFiles);

  std::vector<PutioFile> files() const;
  int returnCounter() const;
  int numberOfRetries() const;
  bool isFetching() const { return isFetching_.load(); }
  std::size_t childRequestCount() const;
  const std::optional<std::size_t>& fileInParentIndex() const { return fileInParentIndex_; }
  const std::optional<PutioFile>& parent() const { return parent_; }

 private:
  PutioAPIRecursiveFilesTreeRequest(std::optional<std::size_t> fileInParentIndex, std::optional<PutioFile> parent,
                                    std::vector<PutioFile> cachedFiles, PutioAuthProviderRef authProvider,
                                    std::set<std::string> sharedContent, netlace::Session& session);
  void fetchPage(std::optional<std::string> cursor);
  void pageArrived(const std::optional<std::string>& cursor, netlace::NetworkResponse<PutioAPIFilesListResponse> response);
  void handleCompletionOfRequest();
  void report(baseworks::Result<std::vector<PutioFile>> outcome);
  bool isUnwantedShared(const PutioFile& file) const;

  std::optional<std::size_t> fileInParentIndex_;
  std::optional<PutioFile> parent_;
  std::vector<PutioFile> cachedFiles_;
  PutioAuthProviderRef authProvider_;
  std::set<std::string> sharedContent_;
  netlace::Session& session_;

  mutable std::mutex mutex_;
  std::weak_ptr<PutioAPIRecursiveFilesTreeRequestDelegate> delegate_;
  std::vector<std::shared_ptr<PutioAPIRecursiveFilesTreeRequest>> putioRecursiveFilesTreeRequests_;
  int returnCounter_ = 0;
  std::vector<PutioFile> files_;
  int numberOfRetries_ = 0;
  bool hasReported_ = false;
  std::atomic<bool> isFetching_{false};
};

// The tree walk as one blocking call for a background thread.
class PutioAPIAsyncRecursiveFilesTreeRequest {
 public:
  PutioAPIAsyncRecursiveFilesTreeRequest(std::optional<std::size_t> fileInParentIndex, std::optional<PutioFile> parent,
                                         std::vector<PutioFile> cachedFiles, PutioAuthProviderRef authProvider,
                                         std::set<std::string> sharedContent,
                                         netlace::Session& session = netlace::Session::shared());

  // Starts the walk and waits for its first outcome: the children, or the reported failure thrown.
  // Reports come through the main queue and listings are read on the global queue, so this must not
  // be called from either (throws logic_error). Each call is a clean run of the walk.
  // A later fetch() supersedes a waiting one, which then throws.
  std::vector<PutioFile> fetch();

  const std::shared_ptr<PutioAPIRecursiveFilesTreeRequest>& request() const { return request_; }

 private:
  class DelegateWrapper;
  std::shared_ptr<PutioAPIRecursiveFilesTreeRequest> request_;
  std::mutex mutex_;
  std::shared_ptr<DelegateWrapper> delegateWrapper_;
};

}  // namespace vantry
