#pragma once
// Uploading bytes to a Put.io folder as a multipart form, against the upload base.

#include "netlace/response.hpp"
#include "netlace/session.hpp"
#include "vantry/putio/file.hpp"
#include "vantry/putio/request_base.hpp"

#include <memory>
#include <optional>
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
  // The request's own form.
  struct MultipartForm {
    struct Part {
      std::string name;
      std::shared_ptr<const std::string> data;
      std::optional<std::string> filename;
      std::optional<std::string> contentType;
      bool operator==(const Part& other) const;
    };
    std::string boundary;
    std::vector<Part> parts;
    bool operator==(const MultipartForm&) const = default;

    // The body: for each part a boundary line, its Content-Disposition (and Content-Type) lines, a
    // blank line, its bytes and CRLF; then the closing boundary line and CRLF. In a filename, double
    // quotes, carriage returns and line feeds become "_", so a name can never end the header line.
    std::string bodyData() const;
  };

  // The bytes are moved in and shared by copies of the request, never copied.
  PutioAPIDataFileUploadRequest(PutioAuthProviderRef authProvider, std::string data, std::string fileName,
                                std::string parentId);

  std::string urlBase() const override { return PutioAPIConstants::uploadBaseURL(); }
  std::string urlPath() const override { return "files/upload"; }
  netlace::Headers headers() const override;
  netlace::NetworkRequestBody body() const override;

  const MultipartForm& form() const { return form_; }
  std::string bodyData() const { return form_.bodyData(); }

 private:
  MultipartForm form_;
};

// Sends an upload with its body built once and moved into the transfer engine (the generic send
// path copies the prepared body); blocks until the answer.
PutioAPIFilesUploadResponse sendUpload(const PutioAPIDataFileUploadRequest& request,
                                       netlace::Session& session = netlace::Session::shared());

// A new random UUID in its 36-character upper-case form.
std::string uppercaseUUID();

}  // namespace vantry
