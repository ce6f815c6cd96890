#pragma once
// Uploading a file to a Put.io folder as a multipart form, against the upload base. The file's
// bytes are read while they are sent (a file on disk, a caller's reader) or come from memory.

#include "netlace/response.hpp"
#include "netlace/session.hpp"
#include "vantry/putio/file.hpp"
#include "vantry/putio/request_base.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantry {

struct PutioAPIFilesUploadResponse {
  PutioFile file;
  explicit PutioAPIFilesUploadResponse(const baseworks::JSONDictionary& json);
};

class PutioAPIDataFileUploadRequest final
    : public PutioAPINetworkPostRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIFilesUploadResponse> {
 public:
  // The bytes are moved in and shared by copies of the request, never copied.
  PutioAPIDataFileUploadRequest(PutioAuthProviderRef authProvider, std::string data, std::string fileName,
                                std::string parentId);
  // The file's bytes from any source: `netlace::FormPartContent::file(path)` reads a file while it is
  // sent, `reader(size, open)` a caller's reader.
  PutioAPIDataFileUploadRequest(PutioAuthProviderRef authProvider, netlace::FormPartContent content,
                                std::string fileName, std::string parentId);

  std::string urlBase() const override { return PutioAPIConstants::uploadBaseURL(); }
  std::string urlPath() const override { return "files/upload"; }
  netlace::Headers headers() const override;
  // fileName, parent_id, overwrite=true, then the file (named fileName) itself. libcurl chooses the
  // boundary; in the file part's name, double quotes, carriage returns and line feeds become "_".
  netlace::NetworkRequestBody body() const override;

  const std::vector<netlace::FormPart>& form() const { return form_; }

 private:
  std::vector<netlace::FormPart> form_;
};

// Called on the transfer thread with the body bytes sent so far and the body's size (the form,
// slightly more than the file). A retry starts again from 0.
using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// Sends an upload and blocks until the answer, reporting progress when asked.
PutioAPIFilesUploadResponse sendUpload(const PutioAPIDataFileUploadRequest& request,
                                       netlace::Session& session = netlace::Session::shared());
PutioAPIFilesUploadResponse sendUpload(const PutioAPIDataFileUploadRequest& request, UploadProgress progress,
                                       netlace::Session& session = netlace::Session::shared());

// A new random UUID in its 36-character upper-case form.
std::string uppercaseUUID();

}  // namespace vantry
