/*
 * Walks a folder tree by listing each folder's folders and videos page by page, then starting one
 * child request per subfolder that needs listing and folding each child's result back into that
 * folder's entry. In a run, start clears the state, then fetchPage and pageArrived follow cursors
 * on the global queue with a few retries per page. After the last page, the main queue decides for
 * each folder whether to reuse a cached subtree, start a child with cached files, or start a fresh
 * child. returnCounter_ counts children that have not returned; at zero, the items minus unwanted
 * shared ones are reported once to the delegate on the main queue. The blocking form waits for
 * that report through a promise.
 */
#include "vantry/putio/recursive_files_tree.hpp"

#include <algorithm>
#include <unordered_map>

namespace vantry {

using FilesResult = baseworks::Result<std::vector<PutioFile>>;

namespace {
// A subtree taken from an earlier walk may have moved or been walked under other paths: its items'
// paths are rebuilt below the folder's current one (without recursion, trees can be deep).
void rebasePaths(PutioFile& top) {
  // Depth-first with an explicit stack. A child's path is set before it is pushed, so its own
  // children read the new path: A with b holding c gives A/b, then A/b/c.
  std::vector<PutioFile*> stack{&top};
  while (!stack.empty()) {
    PutioFile* folder = stack.back();
    stack.pop_back();
    PutioFolder* contents = folder->mutableContentType().asFolder();
    if (!contents) continue;
    for (auto& child : contents->state.mutableFiles()) {
      child.mutableIdentification().fullPath = folder->identification().fullPath + "/" + child.identification().name;
      stack.push_back(&child);
    }
  }
}
}  // namespace

std::shared_ptr<PutioAPIRecursiveFilesTreeRequest> PutioAPIRecursiveFilesTreeRequest::make(
    std::optional<std::size_t> fileInParentIndex, std::optional<PutioFile> parent, std::vector<PutioFile> cachedFiles,
    PutioAuthProviderRef authProvider, std::set<std::string> sharedContent, netlace::Session& session) {
  // The request must be owned by a shared_ptr: fetchPage, report and buildContents use
  // weak_from_this, which is empty otherwise, so no callback would ever reach the object.
  return std::shared_ptr<PutioAPIRecursiveFilesTreeRequest>(
      new PutioAPIRecursiveFilesTreeRequest(fileInParentIndex, std::move(parent), std::move(cachedFiles),
                                            std::move(authProvider), std::move(sharedContent), session));
}

PutioAPIRecursiveFilesTreeRequest::PutioAPIRecursiveFilesTreeRequest(std::optional<std::size_t> fileInParentIndex,
                                                                     std::optional<PutioFile> parent,
                                                                     std::vector<PutioFile> cachedFiles,
                                                                     PutioAuthProviderRef authProvider,
                                                                     std::set<std::string> sharedContent,
                                                                     netlace::Session& session)
    : fileInParentIndex_(fileInParentIndex),
      parent_(std::move(parent)),
      cachedFiles_(std::move(cachedFiles)),
      authProvider_(std::move(authProvider)),
      sharedContent_(std::move(sharedContent)),
      session_(session) {}

void PutioAPIRecursiveFilesTreeRequest::setDelegate(std::weak_ptr<PutioAPIRecursiveFilesTreeRequestDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::weak_ptr<PutioAPIRecursiveFilesTreeRequestDelegate> PutioAPIRecursiveFilesTreeRequest::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

std::vector<PutioFile> PutioAPIRecursiveFilesTreeRequest::files() const {
  std::lock_guard lock(mutex_);
  return files_;
}
int PutioAPIRecursiveFilesTreeRequest::returnCounter() const {
  std::lock_guard lock(mutex_);
  return returnCounter_;
}
int PutioAPIRecursiveFilesTreeRequest::numberOfRetries() const {
  std::lock_guard lock(mutex_);
  return numberOfRetries_;
}
std::size_t PutioAPIRecursiveFilesTreeRequest::childRequestCount() const {
  std::lock_guard lock(mutex_);
  return putioRecursiveFilesTreeRequests_.size();
}

void PutioAPIRecursiveFilesTreeRequest::start() {
  bool expected = false;
  // A second start while a run is in flight does nothing; isFetching_ is cleared only when the
  // outcome is delivered.
  if (!isFetching_.compare_exchange_strong(expected, true)) return;
  // A run starts clean: an earlier run's items, its children (some may still be in flight after a
  // failure) and its counters would otherwise double the items or keep the count from reaching zero.
  std::vector<std::shared_ptr<PutioAPIRecursiveFilesTreeRequest>> previousChildren;
  {
    std::lock_guard lock(mutex_);
    files_.clear();
    previousChildren.swap(putioRecursiveFilesTreeRequests_);
    returnCounter_ = 0;
    numberOfRetries_ = 0;
    hasReported_ = false;
  }
  // Released after the lock. If this held the last owner, their pending callbacks find their weak
  // pointer expired and do nothing.
  previousChildren.clear();
  // No cursor, so the first page comes from a list request rather than a continuation.
  fetchPage(std::nullopt);
}

void PutioAPIRecursiveFilesTreeRequest::fetchPage(std::optional<std::string> cursor) {
  std::weak_ptr<PutioAPIRecursiveFilesTreeRequest> weak = weak_from_this();
  // The cursor is captured so a failed page is retried with the same cursor. The weak pointer
  // makes a late answer for a destroyed request a no-op.
  auto completion = [weak, cursor](netlace::NetworkResponse<PutioAPIFilesListResponse> response) {
    if (auto self = weak.lock()) self->pageArrived(cursor, std::move(response));
  };
  if (cursor) {
    session_.requestAndConstructOnBackgroundQueue(PutioAPIFilesListContinuationRequest(authProvider_, cursor, pageLimit),
                                                  {}, false, netlace::Queue::global(), completion);
  } else {
    // Only folders and videos are asked for, sent as file_type "VIDEO-AND-FOLDER".
    auto type = parent_ ? PutioAPIFilesListRequest::RequestType::parent(*parent_)
                        : PutioAPIFilesListRequest::RequestType::root();
    session_.requestAndConstructOnBackgroundQueue(
        PutioAPIFilesListRequest(authProvider_, type,
                                 std::set<PutioAPIFileType>{PutioAPIFileType::folder, PutioAPIFileType::video}, pageLimit),
        {}, false, netlace::Queue::global(), completion);
  }
}

void PutioAPIRecursiveFilesTreeRequest::pageArrived(const std::optional<std::string>& cursor,
                                                    netlace::NetworkResponse<PutioAPIFilesListResponse> response) {
  // value() is null when the request failed, which leads to the retry path below.
  if (const auto* page = response.result.value()) {
    std::optional<std::string> next;
    {
      std::lock_guard lock(mutex_);
      // Every item carries its whole path from the root; a child request's parent already has its own.
      const std::string* parentPath = parent_ ? &parent_->identification().fullPath : nullptr;
      for (const auto& file : page->files) {
        files_.push_back(file);
        auto& path = files_.back().mutableIdentification().fullPath;
        // With parent path "Movies" and name "x.mkv" this gives "Movies/x.mkv"; at the root the
        // path is just the name.
        path = parentPath ? *parentPath + "/" + file.identification().name : file.identification().name;
      }
      // Reset on each good page, so the retry limit applies to each page, not to the whole walk.
      numberOfRetries_ = 0;
      next = page->cursor;
    }
    // Pages are followed one after another; only a page without a cursor moves on to the
    // subfolders.
    if (next) return fetchPage(std::move(next));
    // Children are built and their outcomes applied on the main queue only.
    std::weak_ptr<PutioAPIRecursiveFilesTreeRequest> weak = weak_from_this();
    netlace::Queue::main().async([weak] {
      if (auto self = weak.lock()) self->handleCompletionOfAllNetworkRequests();
    });
    return;
  }
  bool giveUp = false;
  {
    std::lock_guard lock(mutex_);
    // The count goes 0, 1, 2, 3 over three retries; a fourth failed attempt finds 3 and gives up.
    if (numberOfRetries_ > 2) {
      giveUp = true;
    } else {
      ++numberOfRetries_;
    }
  }
  if (giveUp) return report(FilesResult::failure(std::make_exception_ptr(PutioAPIRecursiveFilesTreeRequestFailure())));
  fetchPage(cursor);
}

bool PutioAPIRecursiveFilesTreeRequest::isUnwantedShared(const PutioFile& file) const {
  // -2 is the parent ID the shared kind lists. Items directly under it are kept only when their
  // identifier is in sharedContent_.
  return file.identification().parentFolderId == -2 && !sharedContent_.count(file.identifier());
}

void PutioAPIRecursiveFilesTreeRequest::handleCompletionOfAllNetworkRequests() {
  struct Build {
    std::size_t index;
    PutioFile parent;
    std::vector<PutioFile> cached;
  };
  // Children are started only after the lock is released, because buildContents takes the same
  // non-recursive mutex.
  std::vector<Build> builds;
  {
    std::lock_guard lock(mutex_);
    // Cache map: listed id -> (position, cached copy when the earlier walk had one).
    std::unordered_map<std::string, std::size_t> positionOfId;
    positionOfId.reserve(files_.size());
    // emplace keeps the first position when an identifier appears twice.
    for (std::size_t i = 0; i < files_.size(); ++i) positionOfId.emplace(files_[i].identifier(), i);
    std::vector<const PutioFile*> cachedAt(files_.size(), nullptr);
    // Cached entries no longer listed are ignored; among cached duplicates the later one wins.
    for (const auto& c : cachedFiles_)
      if (auto it = positionOfId.find(c.identifier()); it != positionOfId.end()) cachedAt[it->second] = &c;

    for (std::size_t i = 0; i < files_.size(); ++i) {
      PutioFile& f = files_[i];
      if (!f.contentType().isFolder()) continue;
      if (isUnwantedShared(f)) continue;
      const PutioFile* c = cachedAt[i];
      // No cached copy: a fresh child lists this folder with nothing to reuse.
      if (!c) {
        builds.push_back({i, f, {}});
      } else if (c->size() == f.size() && f.id() != -2) {
        f.setContentType(c->contentType());
        rebasePaths(f);
      } else if (const PutioFolder* cachedFolder = c->contentType().asFolder();
                 cachedFolder && cachedFolder->state.isFetched()) {
        builds.push_back({i, f, cachedFolder->state.files()});
      }
    }
  }
  for (auto& b : builds) buildContents(b.index, std::move(b.parent), std::move(b.cached));
  // With no children to wait for, the counter is 0 and the outcome is reported at once; otherwise
  // the last returning child triggers it.
  handleCompletionOfRequest();
}

void PutioAPIRecursiveFilesTreeRequest::buildContents(std::size_t fileIndex, PutioFile parent,
                                                      std::vector<PutioFile> cachedFiles) {
  // The child gets this folder's index, so its result lands on the same entry.
  auto child = make(fileIndex, std::move(parent), std::move(cachedFiles), authProvider_, sharedContent_, session_);
  {
    std::lock_guard lock(mutex_);
    // Counted before the child starts, so its outcome can only come after the count includes it.
    ++returnCounter_;
    putioRecursiveFilesTreeRequests_.push_back(child);
  }
  // The child reports to this request's recursiveFilesRequest, through a weak pointer.
  child->setDelegate(weak_from_this());
  child->start();
}

void PutioAPIRecursiveFilesTreeRequest::handleCompletionOfRequest() {
  std::vector<PutioFile> kept;
  {
    std::lock_guard lock(mutex_);
    // Children still out: the last one to return calls this again.
    if (returnCounter_ != 0) return;
    kept.reserve(files_.size());
    for (const auto& f : files_)
      if (!isUnwantedShared(f)) kept.push_back(f);
  }
  report(FilesResult::success(std::move(kept)));
}

void PutioAPIRecursiveFilesTreeRequest::recursiveFilesRequest(PutioAPIRecursiveFilesTreeRequest& child,
                                                              const FilesResult& result) {
  {
    // A child of an earlier run (still in flight when this one started) reports to nobody.
    std::lock_guard lock(mutex_);
    // A child of an earlier run (still in flight when this one started) reports to nobody.
    if (std::none_of(putioRecursiveFilesTreeRequests_.begin(), putioRecursiveFilesTreeRequests_.end(),
                     [&](const auto& c) { return c.get() == &child; }))
      return;
    if (result.isSuccess()) {
      // Applied only while the index is in range and still names a folder; the entry then holds
      // the child's files as fetched contents.
      if (auto i = child.fileInParentIndex(); i && *i < files_.size() && files_[*i].contentType().isFolder()) {
        PutioFolder folder;
        folder.state = PutioFolder::State::fetchedWith(*result.value());
        files_[*i].setContentType(PutioFileContentType::folder(std::move(folder)));
      }
      // Only a success lowers the count. After a failure it never reaches zero, so no success can
      // follow the failure report.
      --returnCounter_;
    }
  }
  if (!result.isSuccess()) {
    report(FilesResult::failure(std::make_exception_ptr(PutioAPIRecursiveFilesTreeRequestFailure())));
    return;
  }
  handleCompletionOfRequest();
}

void PutioAPIRecursiveFilesTreeRequest::report(FilesResult outcome) {
  {
    // One outcome per run: a second failing subfolder has nothing new to say.
    std::lock_guard lock(mutex_);
    // One outcome per run: a second failing subfolder has nothing new to say.
    if (hasReported_) return;
    hasReported_ = true;
  }
  std::weak_ptr<PutioAPIRecursiveFilesTreeRequest> weak = weak_from_this();
  netlace::Queue::main().async([weak, outcome = std::move(outcome)] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the delegate runs, so the delegate may start a new run from its callback.
    self->isFetching_ = false;
    std::shared_ptr<PutioAPIRecursiveFilesTreeRequestDelegate> delegate;
    {
      std::lock_guard lock(self->mutex_);
      delegate = self->delegate_.lock();
    }
    // With no live delegate the outcome is dropped.
    if (delegate) delegate->recursiveFilesRequest(*self, outcome);
  });
}

// ---- blocking form ----

class PutioAPIAsyncRecursiveFilesTreeRequest::DelegateWrapper final : public PutioAPIRecursiveFilesTreeRequestDelegate {
 public:
  // A promise gives out its future only once; a second call throws std::future_error.
  std::future<std::vector<PutioFile>> future() { return promise_.get_future(); }
  void recursiveFilesRequest(PutioAPIRecursiveFilesTreeRequest&, const FilesResult& result) override {
    // Only the first outcome counts, so a later outcome or the destructor cannot set the promise
    // twice.
    if (resumed_.exchange(true)) return;  // only the first outcome counts
    if (const auto* files = result.value()) {
      promise_.set_value(*files);
    } else {
      promise_.set_exception(result.error());
    }
  }
  ~DelegateWrapper() override {
    // A wrapper dropped before any outcome still sets its promise, so a caller waiting on its
    // future wakes with this logic_error.
    if (!resumed_.exchange(true))
      promise_.set_exception(std::make_exception_ptr(std::logic_error("the tree fetch was superseded by a later fetch")));
  }

 private:
  std::promise<std::vector<PutioFile>> promise_;
  std::atomic<bool> resumed_{false};
};

PutioAPIAsyncRecursiveFilesTreeRequest::PutioAPIAsyncRecursiveFilesTreeRequest(
    std::optional<std::size_t> fileInParentIndex, std::optional<PutioFile> parent, std::vector<PutioFile> cachedFiles,
    PutioAuthProviderRef authProvider, std::set<std::string> sharedContent, netlace::Session& session)
    : request_(PutioAPIRecursiveFilesTreeRequest::make(fileInParentIndex, std::move(parent), std::move(cachedFiles),
                                                       std::move(authProvider), std::move(sharedContent), session)) {}

std::vector<PutioFile> PutioAPIAsyncRecursiveFilesTreeRequest::fetch() {
  // The walk's listings are read on the global pool and reported through the main queue: blocking
  // either of them could leave nothing free to finish the walk (two such calls on a two-thread pool
  // would wait for ever).
  if (netlace::Queue::main().isCurrent())
    throw std::logic_error("the blocking tree fetch cannot run on the main queue, which delivers its outcome");
  if (netlace::Queue::isPoolThread())
    throw std::logic_error(
        "the blocking tree fetch cannot run on the shared pool (the global queue or a serial queue), whose "
        "threads read its listings; call it from a thread of your own or use the delegate form");
  // Each fetch gets its own wrapper and future.
  auto wrapper = std::make_shared<DelegateWrapper>();
  auto future = wrapper->future();
  std::shared_ptr<DelegateWrapper> previous;
  {
    std::lock_guard lock(mutex_);
    // Swapped under the lock so calls from two threads each see a consistent previous wrapper.
    previous = std::exchange(delegateWrapper_, wrapper);
  }
  // The request's delegate is weak; delegateWrapper_ is what keeps the wrapper alive until the
  // outcome.
  request_->setDelegate(wrapper);
  // Dropped only after the request points at the new wrapper, releasing this object's hold on the
  // earlier one.
  previous.reset();
  // If a run is already in flight, start does nothing and that run's outcome goes to the new
  // wrapper, since the delegate is read when the outcome is delivered.
  request_->start();
  // Blocks until the outcome arrives, and rethrows a failure as the walk's exception.
  return future.get();
}

}  // namespace vantry
