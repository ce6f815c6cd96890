#pragma once
// Resolving a slash-separated folder path to a Put.io folder, creating each missing level, and
// checking that a remembered folder id still exists. Each step starts from the previous step's
// completion on the global queue; only the final outcome goes to the caller's queue.

#include "baseworks/result.hpp"
#include "netlace/queue.hpp"
#include "netlace/session.hpp"
#include "vantry/putio/file.hpp"
#include "vantry/putio/request_base.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace vantry {

class PutioFileAtPathRequestError : public std::runtime_error {
 public:
  enum Case { invalidPath };
  PutioFileAtPathRequestError() : std::runtime_error("the Put.io folder path names no folder") {}
  Case value() const { return invalidPath; }
};

namespace PutioFileAtPathRequest {

using Completion = std::function<void(baseworks::Result<PutioFile>)>;

// Walks the names of the path from the root (empty pieces between slashes are ignored): each is
// looked up among the first 250 folders of its parent (exact, case-sensitive) and created when
// missing.
void getFolderOrCreate(const std::string& path, PutioAuthProviderRef authProvider, netlace::Queue callbackQueue,
                       Completion completion, netlace::Session& session = netlace::Session::shared());

// With an id: the file's record, or the path resolved when Put.io answers 404 for the id; any other
// failure completes with that failure. Without an id: getFolderOrCreate.
void verifyFolderOrCreate(const std::optional<std::string>& id, const std::string& path,
                          PutioAuthProviderRef authProvider, netlace::Queue callbackQueue, Completion completion,
                          netlace::Session& session = netlace::Session::shared());

// The folder names of a path, in order.
std::vector<std::string> components(const std::string& path);

}  // namespace PutioFileAtPathRequest

}  // namespace vantry
