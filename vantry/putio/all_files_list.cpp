#include "vantry/putio/all_files_list.hpp"

#include <unordered_map>

namespace vantry {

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
    if (isFetching_) return;
    result_.clear();
    files_.clear();
    isFetching_ = true;
    numberOfRetries_ = 0;
  }
  fetchPage(std::nullopt);
}

void PutioAPIAllFilesListRequest::fetchPage(std::optional<std::string> cursor) {
  std::weak_ptr<PutioAPIAllFilesListRequest> weak = weak_from_this();
  auto completion = [weak, cursor](netlace::NetworkResponse<PutioAPIFilesListResponse> response) {
    if (auto self = weak.lock()) self->pageArrived(cursor, std::move(response));
  };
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
  if (const auto* page = response.result.value()) {
    std::optional<std::string> next;
    {
      std::lock_guard lock(mutex_);
      numberOfRetries_ = 0;
      files_.insert(files_.end(), page->files.begin(), page->files.end());
      next = page->cursor;
    }
    if (next) return fetchPage(std::move(next));
    return handleCompletionOfAllNetworkRequests();
  }
  bool giveUp = false;
  {
    std::lock_guard lock(mutex_);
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
    if (delegate) delegate->allFilesListRequest(*self, outcome);
  });
}

std::vector<PutioFile> PutioAPIAllFilesListRequest::handleFileStructeCombination() const {
  std::lock_guard lock(mutex_);
  return assembleTree(files_);
}

std::vector<PutioFile> PutioAPIAllFilesListRequest::assembleTree(const std::vector<PutioFile>& flat) {
  // Index the recognised files by parent id once, in list order; a folder then takes its bucket
  // whole. Each bucket is taken at most once, as each file leaves the pool at most once.
  std::vector<const PutioFile*> pool;
  pool.reserve(flat.size());
  for (const auto& f : flat)
    if (f.contentType().kind() != PutioFileContentType::notRecognizedKind) pool.push_back(&f);
  std::unordered_map<std::int64_t, std::vector<std::size_t>> byParent;
  byParent.reserve(pool.size());
  for (std::size_t i = 0; i < pool.size(); ++i) byParent[pool[i]->identification().parentFolderId].push_back(i);

  auto take = [&byParent](std::int64_t parent) {
    std::vector<std::size_t> out;
    if (auto it = byParent.find(parent); it != byParent.end()) out.swap(it->second);
    return out;
  };

  // Visit in the order the pool walk would (each folder, then its subfiles one by one, depth first),
  // without recursion so deep trees cannot exhaust the stack.
  std::vector<std::string> fullPath(pool.size());
  std::vector<std::vector<std::size_t>> children(pool.size());
  std::vector<std::size_t> visitOrder;
  std::vector<std::size_t> top = take(0);
  std::vector<std::size_t> stack(top.rbegin(), top.rend());
  for (auto i : top) fullPath[i] = pool[i]->identification().name;
  while (!stack.empty()) {
    std::size_t n = stack.back();
    stack.pop_back();
    visitOrder.push_back(n);
    if (!pool[n]->contentType().isFolder()) continue;
    children[n] = take(pool[n]->id());
    for (auto c : children[n]) fullPath[c] = fullPath[n] + "/" + pool[c]->identification().name;
    stack.insert(stack.end(), children[n].rbegin(), children[n].rend());
  }

  // Build bottom-up: every child is visited after its parent, so the reverse visit order sees
  // children first.
  std::vector<std::optional<PutioFile>> built(pool.size());
  for (auto it = visitOrder.rbegin(); it != visitOrder.rend(); ++it) {
    std::size_t n = *it;
    PutioFile file = *pool[n];
    file.mutableIdentification().fullPath = std::move(fullPath[n]);
    if (file.contentType().isFolder()) {
      std::vector<PutioFile> subfiles;
      subfiles.reserve(children[n].size());
      for (auto c : children[n]) subfiles.push_back(std::move(*built[c]));
      PutioFolder folder;
      folder.state = PutioFolder::State::fetchedWith(std::move(subfiles));
      file.setContentType(PutioFileContentType::folder(std::move(folder)));
    }
    built[n] = std::move(file);
  }
  std::vector<PutioFile> out;
  out.reserve(top.size());
  for (auto i : top) out.push_back(std::move(*built[i]));
  return out;
}

}  // namespace vantry
