/*
 * Builds the multipart upload request and sends it on a session, blocking the caller until the
 * exchange ends. The constructor fixes the form once and body() hands it out. sendUpload prepares
 * the request, attaches progress, waits on a promise that the completion callback fulfils, and
 * turns the outcome into a response whose file comes from the answer's "file" object.
 */
#include "vantry/putio/upload.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cctype>
#include <future>

namespace vantry {

PutioAPIFilesUploadResponse::PutioAPIFilesUploadResponse(const baseworks::JSONDictionary& json)
    : file(baseworks::required(baseworks::dictionary(json, "file"), "file")) {}

std::string uppercaseUUID() {
  // thread_local gives each thread its own generator, so concurrent calls never share one.
  thread_local boost::uuids::random_generator generator;
  std::string text = boost::uuids::to_string(generator());
  // The unsigned char cast keeps std::toupper defined for every byte; the hex letters a–f become
  // A–F and the dashes stay as they are.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

PutioAPIDataFileUploadRequest::PutioAPIDataFileUploadRequest(PutioAuthProviderRef authProvider, std::string data,
                                                             std::string fileName, std::string parentId)
    : PutioAPIDataFileUploadRequest(std::move(authProvider), netlace::FormPartContent::bytes(std::move(data)),
                                    std::move(fileName), std::move(parentId)) {}

PutioAPIDataFileUploadRequest::PutioAPIDataFileUploadRequest(PutioAuthProviderRef authProvider,
                                                             netlace::FormPartContent content, std::string fileName,
                                                             std::string parentId)
    : PutioAPINetworkPostRequest(std::move(authProvider)) {
  // fileName is copied into the first field and moved only into the file part at the end; a braced
  // list is evaluated left to right, so the copy is taken before the move empties the string.
  form_ = {
      netlace::FormPart::field("fileName", fileName),
      netlace::FormPart::field("parent_id", std::move(parentId)),
      netlace::FormPart::field("overwrite", "true"),
      netlace::FormPart{"file", std::move(content), std::move(fileName), std::nullopt},
  };
}

netlace::Headers PutioAPIDataFileUploadRequest::headers() const { return {{"Accept", "application/json"}}; }

netlace::NetworkRequestBody PutioAPIDataFileUploadRequest::body() const {
  return netlace::NetworkRequestBody::multipart(form_);
}

PutioAPIFilesUploadResponse sendUpload(const PutioAPIDataFileUploadRequest& request, netlace::Session& session) {
  return sendUpload(request, UploadProgress(), session);
}

PutioAPIFilesUploadResponse sendUpload(const PutioAPIDataFileUploadRequest& request, UploadProgress progress,
                                       netlace::Session& session) {
  netlace::PreparedRequest prepared = session.prepare(request);
  prepared.uploadProgress = std::move(progress);
  // The promise is shared with the completion callback so it outlives this frame however long the
  // session keeps the callback; future.get() blocks this thread until the callback sets the
  // outcome.
  auto promise = std::make_shared<std::promise<netlace::ExchangeOutcome>>();
  auto future = promise->get_future();
  session.send(prepared, false, [promise](netlace::ExchangeOutcome o) { promise->set_value(std::move(o)); });
  netlace::ExchangeOutcome outcome = future.get();
  // An error outcome surfaces here as an exception, such as the HTTP status error the tests expect
  // for an unknown parent folder.
  return netlace::Session::construct<PutioAPIDataFileUploadRequest>(outcome, prepared, {});
}

}  // namespace vantry
