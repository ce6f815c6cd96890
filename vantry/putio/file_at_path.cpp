/*
 * Resolves a slash-separated Put.io folder path to a folder, creating each missing folder on the
 * way. getFolderOrCreate splits the path and hands it to step and findOrCreate, which call each
 * other through network callbacks. At each stage the walk lists the folders under the current
 * parent, takes the first whose name matches the next component or creates one, and then moves on
 * one component. A shared, immutable Walk carries the auth provider, callback queue, completion
 * and session through every stage. verifyFolderOrCreate first asks for a remembered id and walks
 * the path only when that id answers 404.
 */
#include "vantry/putio/file_at_path.hpp"

#include "netlace/errors.hpp"
#include "vantry/putio/file_operations.hpp"
#include "vantry/putio/files_list.hpp"

#include <memory>

namespace vantry::PutioFileAtPathRequest {

namespace {

using FileResult = baseworks::Result<PutioFile>;

// Held through shared_ptr by every callback of one walk, so it lives until the last response is
// handled. session is borrowed, so the Session must outlive the walk.
struct Walk {
  PutioAuthProviderRef authProvider;
  netlace::Queue callbackQueue;
  Completion completion;
  netlace::Session* session;

  // Posts the completion to callbackQueue rather than running it on the global queue that handles
  // the responses.
  void finish(FileResult result) const {
    callbackQueue.async([completion = completion, result = std::move(result)]() mutable { completion(std::move(result)); });
  }
};

// Declared ahead because step and findOrCreate call each other.
void findOrCreate(std::shared_ptr<const Walk> walk, std::optional<PutioFile> current, std::vector<std::string> names,
                  std::size_t next);

void step(std::shared_ptr<const Walk> walk, std::optional<PutioFile> current, std::vector<std::string> names,
          std::size_t next) {
  // next indexes names; once past the end, current is the last folder found or created. An empty
  // path yields no names and no current folder, and so ends in PutioFileAtPathRequestError.
  if (next < names.size()) return findOrCreate(std::move(walk), std::move(current), std::move(names), next);
  if (!current) return walk->finish(FileResult::failure(std::make_exception_ptr(PutioFileAtPathRequestError())));
  walk->finish(FileResult::success(std::move(*current)));
}

void findOrCreate(std::shared_ptr<const Walk> walk, std::optional<PutioFile> current, std::vector<std::string> names,
                  std::size_t next) {
  using RT = PutioAPIFilesListRequest::RequestType;
  // With no current folder the walk is still at the top, so both listing and creation use the root
  // forms.
  std::optional<std::string> parent = current ? std::optional(current->identifier()) : std::nullopt;
  // Only folders are listed, so a file with the wanted name is never taken for the folder.
  PutioAPIFilesListRequest list(walk->authProvider, parent ? RT::parentID(*parent) : RT::root(),
                                std::set<PutioAPIFileType>{PutioAPIFileType::folder}, 250);
  walk->session->requestAndConstructOnBackgroundQueue(
      list, {}, false, netlace::Queue::global(),
      [walk, parent, names = std::move(names), next](netlace::NetworkResponse<PutioAPIFilesListResponse> r) mutable {
        const auto* page = r.result.value();
        if (!page) return walk->finish(FileResult::failure(r.result.error()));
        const std::string& name = names[next];
        for (const auto& f : page->files) {
          // The match is exact and case-sensitive; among same-named folders, the first one listed
          // wins.
          if (f.identification().name == name) return step(walk, f, std::move(names), next + 1);
        }
        // When nothing matches, the folder is created under the current parent, and the created
        // file becomes the next stage's current folder.
        auto location = parent ? PutioAPIFolderCreationLocation::parent(*parent, name)
                               : PutioAPIFolderCreationLocation::root(name);
        walk->session->requestAndConstructOnBackgroundQueue(
            PutioAPIFilesFolderCreationRequest(location, walk->authProvider), {}, false, netlace::Queue::global(),
            [walk, names = std::move(names), next](netlace::NetworkResponse<PutioAPIFileInfoResponse> created) mutable {
              const auto* answer = created.result.value();
              if (!answer) return walk->finish(FileResult::failure(created.result.error()));
              step(walk, answer->file, std::move(names), next + 1);
            });
      });
}

// Rethrows the error to inspect its type: only an HTTPStatusError with code 404 counts, and any
// other error returns false.
bool isNotFound(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const netlace::HTTPStatusError& e) {
    return e.statusCode() == 404;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Splits on '/' and drops empty pieces: "/Movies//Kids/" gives "Movies" and "Kids", while "" or
// "/" gives none. Looping while at <= size lets the piece after the last slash be read.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    std::string piece = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!piece.empty()) out.push_back(std::move(piece));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}

void getFolderOrCreate(const std::string& path, PutioAuthProviderRef authProvider, netlace::Queue callbackQueue,
                       Completion completion, netlace::Session& session) {
  auto walk = std::make_shared<const Walk>(Walk{std::move(authProvider), std::move(callbackQueue), std::move(completion),
                                                &session});
  step(std::move(walk), std::nullopt, components(path), 0);
}

void verifyFolderOrCreate(const std::optional<std::string>& id, const std::string& path,
                          PutioAuthProviderRef authProvider, netlace::Queue callbackQueue, Completion completion,
                          netlace::Session& session) {
  // Without a stored id this is a plain path walk.
  if (!id) return getFolderOrCreate(path, std::move(authProvider), std::move(callbackQueue), std::move(completion), session);
  auto walk = std::make_shared<const Walk>(Walk{authProvider, callbackQueue, completion, &session});
  session.requestAndConstructOnBackgroundQueue(
      PutioAPIFileInfoRequest(*id, authProvider), {}, false, netlace::Queue::global(),
      [walk, path, &session](netlace::NetworkResponse<PutioAPIFileInfoResponse> r) {
        // An id that still answers is returned as Put.io reports it, without comparing it to path.
        if (const auto* answer = r.result.value()) return walk->finish(FileResult::success(answer->file));
        // A 404 means the id no longer exists, so the walk restarts from the path with the same
        // completion. Any other error is passed on.
        if (isNotFound(r.result.error()))
          return getFolderOrCreate(path, walk->authProvider, walk->callbackQueue, walk->completion, session);
        walk->finish(FileResult::failure(r.result.error()));
      });
}

}  // namespace vantry::PutioFileAtPathRequest
