#pragma once
// The flat walk: every folder and video of the account in one recursive listing (paged), assembled
// into a tree locally from parent ids. Pages are fetched one after another through the session's
// transfer engine; the outcome is reported to the delegate on the main queue.

#include "baseworks/result.hpp"
#include "netlace/session.hpp"
#include "vantry/putio/files_list.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vantry {

class PutioAPIAllFilesListRequest;

class PutioAPIAllFilesListRequestFailure : public std::runtime_error {
 public:
  enum Case { fetchFailed };
  PutioAPIAllFilesListRequestFailure() : std::runtime_error("fetching the Put.io file list failed") {}
  Case value() const { return fetchFailed; }
};

class PutioAPIAllFilesListRequestDelegate {
 public:
  virtual ~PutioAPIAllFilesListRequestDelegate() = default;
  virtual void allFilesListRequest(PutioAPIAllFilesListRequest& request,
                                   const baseworks::Result<std::vector<PutioFile>>& result) = 0;
};

class PutioAPIAllFilesListRequest : public std::enable_shared_from_this<PutioAPIAllFilesListRequest> {
 public:
  static constexpr int pageLimit = 500;

  // Keep the returned object alive until it reports; a walker released mid-walk stops reporting.
  static std::shared_ptr<PutioAPIAllFilesListRequest> make(PutioAuthProviderRef authProvider,
                                                           netlace::Session& session = netlace::Session::shared());

  void setDelegate(std::weak_ptr<PutioAPIAllFilesListRequestDelegate> delegate);
  std::weak_ptr<PutioAPIAllFilesListRequestDelegate> delegate() const;
  // Does nothing while a walk runs; otherwise clears the previous outcome and starts again.
  void start();

  std::vector<PutioFile> result() const;
  std::vector<PutioFile> files() const;
  int numberOfRetries() const;
  bool isFetching() const;
  const PutioAuthProviderRef& authProvider() const { return authProvider_; }

  // The tree assembled from the gathered flat list; linear in the number of files.
  std::vector<PutioFile> handleFileStructeCombination() const;
  // Assembles the tree and reports it.
  void handleCompletionOfAllNetworkRequests();

  // The assembly itself, on any flat list: files of parent 0 are the top level; a folder gets the
  // files whose parent is its id, in list order; files whose parent is not listed are dropped.
  static std::vector<PutioFile> assembleTree(const std::vector<PutioFile>& flat);

 private:
  PutioAPIAllFilesListRequest(PutioAuthProviderRef authProvider, netlace::Session& session);
  void fetchPage(std::optional<std::string> cursor);
  void pageArrived(const std::optional<std::string>& cursor, netlace::NetworkResponse<PutioAPIFilesListResponse> response);
  void report(baseworks::Result<std::vector<PutioFile>> outcome);

  PutioAuthProviderRef authProvider_;
  netlace::Session& session_;
  mutable std::mutex mutex_;
  std::weak_ptr<PutioAPIAllFilesListRequestDelegate> delegate_;
  std::vector<PutioFile> result_;
  std::vector<PutioFile> files_;
  int numberOfRetries_ = 0;
  bool isFetching_ = false;
};

}  // namespace vantry
