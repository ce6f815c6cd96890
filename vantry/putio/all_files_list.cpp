/*
 * Walks the whole account as one recursive listing of folders and videos, page by page, then
 * rebuilds the folder tree locally and hands it to the delegate. start resets the state and asks
 * for the first page. pageArrived then appends each page to files_ and either follows the cursor,
 * refetches the same page, or gives up. After the last page the tree is assembled by assembleTree,
 * and report posts the outcome to the main queue. One mutex guards all mutable state, and it is
 * never held across a request or the delegate call.
 */
#include "vantry/putio/all_files_list.hpp"

#include <unordered_map>
#include <utility>

namespace vantry {

// The constructor is private, so make builds the object with new. Ownership by a shared_ptr is
// required because fetchPage and report use weak_from_this.
std::shared_ptr<PutioAPIAllFilesListRequest> PutioAPIAllFilesListRequest::make(PutioAuthProviderRef authProvider,
                                                                               netlace::Session& session) {
  return std::shared_ptr<PutioAPIAllFilesListRequest>(new PutioAPIAllFilesListRequest(std::move(authProvider), session));
}

PutioAPIAllFilesListRequest::PutioAPIAllFilesListRequest(PutioAuthProviderRef authProvider, netlace::Session& session)
    : authProvider_(std::move(authProvider)), session_(session) {}

void PutioAPIAllFilesListRequest::setDelegate(std::weak_ptr<PutioAPIAllFilesListRequestDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::weak_ptr<PutioAPIAllFilesListRequestDelegate> PutioAPIAllFilesListRequest::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

std::vector<PutioFile> PutioAPIAllFilesListRequest::result() const {
  std::lock_guard lock(mutex_);
  return result_;
}
std::vector<PutioFile> PutioAPIAllFilesListRequest::files() const {
  std::lock_guard lock(mutex_);
  return files_;
}
int PutioAPIAllFilesListRequest::numberOfRetries() const {
  std::lock_guard lock(mutex_);
  return numberOfRetries_;
}
bool PutioAPIAllFilesListRequest::isFetching() const {
  std::lock_guard lock(mutex_);
  return isFetching_;
}

void PutioAPIAllFilesListRequest::start() {
  {
    std::lock_guard lock(mutex_);
    // isFetching_ is checked and set under one lock, so two overlapping start calls launch a
    // single walk. The flag is cleared only when report runs on the main queue.
    if (isFetching_) return;
    result_.clear();
    files_.clear();
    isFetching_ = true;
    numberOfRetries_ = 0;
  }
  fetchPage(std::nullopt);
}

void PutioAPIAllFilesListRequest::fetchPage(std::optional<std::string> cursor) {
  // The completion holds only a weak reference, so a walker released mid-walk ignores the answer
  // and never reports. It also keeps the cursor that fetched this page, so a failure refetches
  // exactly that page.
  std::weak_ptr<PutioAPIAllFilesListRequest> weak = weak_from_this();
  auto completion = [weak, cursor](netlace::NetworkResponse<PutioAPIFilesListResponse> response) {
    if (auto self = weak.lock()) self->pageArrived(cursor, std::move(response));
  };
  // A cursor selects a continuation request. Without one, the first request asks for a recursive
  // listing of folders and videos only, with pageLimit files per page.
  if (cursor) {
    session_.requestAndConstructOnBackgroundQueue(PutioAPIFilesListContinuationRequest(authProvider_, cursor, pageLimit),
                                                  {}, false, netlace::Queue::global(), completion);
  } else {
    session_.requestAndConstructOnBackgroundQueue(
        PutioAPIFilesListRequest(authProvider_, PutioAPIFilesListRequest::RequestType::recursive(),
                                 std::set<PutioAPIFileType>{PutioAPIFileType::folder, PutioAPIFileType::video}, pageLimit),
        {}, false, netlace::Queue::global(), completion);
  }
}

void PutioAPIAllFilesListRequest::pageArrived(const std::optional<std::string>& cursor,
                                              netlace::NetworkResponse<PutioAPIFilesListResponse> response) {
  // A page resets the retry count, so the limit applies per page, not per walk. The next page is
  // requested only after the lock is released.
  if (const auto* page = response.result.value()) {
    std::optional<std::string> next;
    {
      std::lock_guard lock(mutex_);
      numberOfRetries_ = 0;
      files_.insert(files_.end(), page->files.begin(), page->files.end());
      next = page->cursor;
    }
    // Pages are fetched strictly one after another, and a page without a cursor is the last.
    if (next) return fetchPage(std::move(next));
    return handleCompletionOfAllNetworkRequests();
  }
  bool giveUp = false;
  {
    std::lock_guard lock(mutex_);
    // Three failures take the counter through 1, 2 and 3, each refetching the page. The fourth
    // consecutive failure sees 3 and gives up, so one page gets at most four attempts.
    if (numberOfRetries_ > 2) {
      giveUp = true;
    } else {
      ++numberOfRetries_;
    }
  }
  if (giveUp) return report(baseworks::Result<std::vector<PutioFile>>::failure(
                        std::make_exception_ptr(PutioAPIAllFilesListRequestFailure())));
  fetchPage(cursor);
}

void PutioAPIAllFilesListRequest::handleCompletionOfAllNetworkRequests() {
  // result_ is set before report is queued, so result() already holds the tree when the delegate
  // is called.
  std::vector<PutioFile> assembled = newestFirst(handleFileStructeCombination());
  {
    std::lock_guard lock(mutex_);
    result_ = assembled;
  }
  report(baseworks::Result<std::vector<PutioFile>>::success(std::move(assembled)));
}

void PutioAPIAllFilesListRequest::report(baseworks::Result<std::vector<PutioFile>> outcome) {
  std::weak_ptr<PutioAPIAllFilesListRequest> weak = weak_from_this();
  netlace::Queue::main().async([weak, outcome = std::move(outcome)] {
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<PutioAPIAllFilesListRequestDelegate> delegate;
    {
      std::lock_guard lock(self->mutex_);
      self->isFetching_ = false;
      delegate = self->delegate_.lock();
    }
    // The delegate is called on the main queue after the mutex is released. It can therefore call
    // start or the accessors without deadlocking, and since isFetching_ is already false, a start
    // from there begins a new walk.
    if (delegate) delegate->allFilesListRequest(*self, outcome);
  });
}

std::vector<PutioFile> PutioAPIAllFilesListRequest::handleFileStructeCombination() const {
  std::lock_guard lock(mutex_);
  return assembleTree(files_);
}

std::vector<PutioFile> PutioAPIAllFilesListRequest::assembleTree(const std::vector<PutioFile>& flat) {
  // Index the recognised files by parent id once (buckets in list order, laid out flat); a folder
  // then takes its bucket whole. A bucket is taken at most once, as each file leaves the pool once.
  std::vector<std::uint32_t> pool;
  pool.reserve(flat.size());
  // Files whose content type is not recognised never enter the pool, so they are left out of the
  // tree, and so are any files listed under them.
  for (std::size_t i = 0; i < flat.size(); ++i)
    if (flat[i].contentType().kind() != PutioFileContentType::notRecognizedKind) pool.push_back(static_cast<std::uint32_t>(i));
  std::unordered_map<std::int64_t, std::uint32_t> bucketOfParent;
  std::vector<std::uint32_t> bucketOf(pool.size());
  std::vector<std::uint32_t> start;  // bucket b spans members[start[b], start[b + 1])
  // This is a counting sort by parent id. Buckets are numbered in the order their parent first
  // appears, and start at first holds each bucket's count.
  for (std::size_t k = 0; k < pool.size(); ++k) {
    auto [it, added] = bucketOfParent.try_emplace(flat[pool[k]].identification().parentFolderId,
                                                  static_cast<std::uint32_t>(start.size()));
    if (added) start.push_back(0);
    bucketOf[k] = it->second;
    ++start[it->second];
  }
  std::uint32_t offset = 0;
  // Counts become starting offsets: [2, 1] turns into [0, 2], and the total 3 is appended so that
  // bucket b ends at start[b + 1].
  for (auto& s : start) offset += std::exchange(s, offset);
  start.push_back(offset);
  std::vector<std::uint32_t> members(pool.size());
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    // fill is each bucket's write cursor. For flat = [A parent 0, B parent 1, C parent 0], members
    // becomes indices [0, 2, 1], which keeps list order within a bucket.
    for (std::size_t k = 0; k < pool.size(); ++k) members[fill[bucketOf[k]]++] = pool[k];
  }
  std::vector<bool> taken(start.size(), false);
  auto take = [&](std::int64_t parent) -> std::pair<const std::uint32_t*, const std::uint32_t*> {
    auto it = bucketOfParent.find(parent);
    // An unknown parent or an already taken bucket yields an empty range. So a second folder with
    // the same id gets no children, and no bucket is ever walked twice.
    if (it == bucketOfParent.end() || taken[it->second]) return {nullptr, nullptr};
    taken[it->second] = true;
    return {members.data() + start[it->second], members.data() + start[it->second + 1]};
  };

  // Depth first in the order the pool walk takes (a folder, then each of its subfiles in turn), with
  // an explicit stack so deep trees cannot exhaust the call stack. Each file is copied once and
  // moved once into its folder's children.
  struct Frame {
    std::optional<PutioFile> folder;  // absent for the top level
    std::vector<PutioFile> children;
    const std::uint32_t* next;
    const std::uint32_t* end;
  };
  std::vector<Frame> stack;
  // The top frame has no folder and takes parent 0's bucket; the loop ends when that frame runs
  // out.
  auto [topBegin, topEnd] = take(0);
  stack.push_back({std::nullopt, {}, topBegin, topEnd});
  stack.back().children.reserve(static_cast<std::size_t>(topEnd - topBegin));
  for (;;) {
    Frame& frame = stack.back();
    // When a folder's range is exhausted, its gathered children become its content as a fetched
    // folder. The folder is moved out before pop_back destroys its frame, then added to the frame
    // below.
    if (frame.next == frame.end) {
      if (!frame.folder) break;
      PutioFile done = std::move(*frame.folder);
      PutioFolder contents;
      contents.state = PutioFolder::State::fetchedWith(std::move(frame.children));
      done.setContentType(PutioFileContentType::folder(std::move(contents)));
      stack.pop_back();
      stack.back().children.push_back(std::move(done));
      continue;
    }
    PutioFile file = flat[*frame.next++];
    // fullPath is rebuilt from names. A top-level file gets its own name; a nested one gets the
    // parent's path, a slash and its name, e.g. "Movies", then "Movies/Clip.mkv".
    auto& path = file.mutableIdentification().fullPath;
    if (frame.folder) {
      const std::string& parentPath = frame.folder->identification().fullPath;
      std::string full;
      full.reserve(parentPath.size() + 1 + file.identification().name.size());
      full.append(parentPath).append("/").append(file.identification().name);
      path = std::move(full);
    } else {
      path = file.identification().name;
    }
    if (!file.contentType().isFolder()) {
      frame.children.push_back(std::move(file));
      continue;
    }
    // A folder opens a new frame over the files whose parent is its id, and it is attached to its
    // own parent once that frame empties.
    auto [begin, end] = take(file.id());
    Frame child{std::move(file), {}, begin, end};
    child.children.reserve(static_cast<std::size_t>(end - begin));
    stack.push_back(std::move(child));  // `frame` is not used past this point
  }
  // When the loop breaks only the top frame is left, so its children are the roots.
  return std::move(stack.front().children);
}

}  // namespace vantry
