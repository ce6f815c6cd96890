#include "vantry/putio/upload.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cctype>
#include <future>

namespace vantry {

PutioAPIFilesUploadResponse::PutioAPIFilesUploadResponse(const baseworks::JSONDictionary& json)
    : file(baseworks::required(baseworks::dictionary(json, "file"), "file")) {}

std::string uppercaseUUID() {
  thread_local boost::uuids::random_generator generator;
  std::string text = boost::uuids::to_string(generator());
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool PutioAPIDataFileUploadRequest::MultipartForm::Part::operator==(const Part& other) const {
  auto bytes = [](const std::shared_ptr<const std::string>& d) { return d ? std::string_view(*d) : std::string_view(); };
  return name == other.name && bytes(data) == bytes(other.data) && filename == other.filename &&
         contentType == other.contentType;
}

std::string PutioAPIDataFileUploadRequest::MultipartForm::bodyData() const {
  static constexpr std::string_view crlf = "\r\n";
  auto safeFilename = [](std::string name) {
    for (auto& c : name)
      if (c == '"' || c == '\r' || c == '\n') c = '_';
    return name;
  };
  std::size_t size = boundary.size() + 8;
  for (const auto& p : parts) size += 128 + boundary.size() + p.name.size() + (p.filename ? p.filename->size() : 0) +
                                      (p.contentType ? p.contentType->size() : 0) + (p.data ? p.data->size() : 0);
  std::string out;
  out.reserve(size);
  for (const auto& p : parts) {
    out.append("--").append(boundary).append(crlf);
    out.append("Content-Disposition: form-data; name=\"").append(p.name).append("\"");
    if (p.filename) out.append("; filename=\"").append(safeFilename(*p.filename)).append("\"");
    out.append(crlf);
    if (p.contentType) out.append("Content-Type: ").append(*p.contentType).append(crlf);
    out.append(crlf);
    if (p.data) out.append(*p.data);
    out.append(crlf);
  }
  out.append("--").append(boundary).append("--").append(crlf);
  return out;
}

PutioAPIDataFileUploadRequest::PutioAPIDataFileUploadRequest(PutioAuthProviderRef authProvider, std::string data,
                                                             std::string fileName, std::string parentId)
    : PutioAPINetworkPostRequest(std::move(authProvider)) {
  auto text = [](std::string s) { return std::make_shared<const std::string>(std::move(s)); };
  form_.boundary = uppercaseUUID();
  form_.parts = {
      {"fileName", text(fileName), std::nullopt, std::nullopt},
      {"parent_id", text(std::move(parentId)), std::nullopt, std::nullopt},
      {"overwrite", text("true"), std::nullopt, std::nullopt},
      {"file", text(std::move(data)), std::move(fileName), std::nullopt},
  };
}

netlace::Headers PutioAPIDataFileUploadRequest::headers() const {
  return {{"Accept", "application/json"}, {"Content-Type", "multipart/form-data; boundary=" + form_.boundary}};
}

netlace::NetworkRequestBody PutioAPIDataFileUploadRequest::body() const {
  return netlace::NetworkRequestBody::data(form_.bodyData(), "multipart/form-data; boundary=" + form_.boundary);
}

PutioAPIFilesUploadResponse sendUpload(const PutioAPIDataFileUploadRequest& request, netlace::Session& session) {
  // Everything url() would prepare except the body, which goes straight to the engine.
  netlace::PreparedRequest meta;
  meta.method = request.method();
  meta.url = session.rewrittenURL(netlace::urlWithURLString(request.urlBase() + request.urlPath(),
                                                             request.urlParameters()));
  meta.headers = request.headers();
  meta.cacheLifetime = request.cacheType().lifetime;
  meta.retryLimit = request.retryLimit();
  meta.retryOnTimeoutFailure = request.retryOnTimeoutFailure();
  meta.retryOnRateLimitExceedFailure = request.retryOnRateLimitExceedFailure();
  meta.timeoutLimit = request.timeoutLimit();
  meta.rateLimiter = request.rateLimiterType();
  meta.middlewares = request.responseMiddlewares();
  meta.readsErrorAnswers = request.readsErrorAnswers();
  meta.maxBodyBytes = request.maxResponseBytes().value_or(session.options().maxBodyBytes);

  netlace::PreparedRequest exchange = meta;
  exchange.body = request.bodyData();
  auto promise = std::make_shared<std::promise<netlace::ExchangeOutcome>>();
  auto future = promise->get_future();
  session.send(std::move(exchange), false, [promise](netlace::ExchangeOutcome o) { promise->set_value(std::move(o)); });
  netlace::ExchangeOutcome outcome = future.get();
  return netlace::Session::construct<PutioAPIDataFileUploadRequest>(outcome, meta, {});
}

}  // namespace vantry
