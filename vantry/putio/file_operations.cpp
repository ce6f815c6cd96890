/*
 * Implements the single-file Put.io requests declared in the header. Each request keeps only the
 * id or location it needs, and builds its path through putioPathSegment so an id from outside
 * stays one segment. Answers are read from JSON dictionaries, and the helper checks throw when a
 * required key is missing or an address does not parse. MP4 conversion also reads error answers,
 * turning Put.io's "no conversion needed" reply into a result.
 */
#include "vantry/putio/file_operations.hpp"

#include "netlace/errors.hpp"
#include "netlace/session.hpp"

namespace vantry {

namespace {

// Throws when "file" is absent or not a dictionary; the tests show a text value fails as
// MissingKeyError.
const baseworks::JSONDictionary& requiredFile(const baseworks::JSONDictionary& json) {
  return baseworks::required(baseworks::dictionary(json, "file"), "file");
}

std::string requiredAddress(const baseworks::JSONDictionary& json) {
  // The text must parse as an address before it is returned, so the response object never holds an
  // unusable url.
  std::string text = baseworks::required(baseworks::string(json, "url"), "url");
  try {
    netlace::urlWithURLString(text, {});
  } catch (const netlace::InvalidURLError&) {
    // The parser's error becomes an InvalidValueError keyed on url, the same kind of error other
    // bad fields raise.
    throw baseworks::InvalidValueError("url", "not a valid address");  // the text may carry a token
  }
  return text;
}

// Escapes the id, so "../account" becomes "..%2Faccount" and "1?oauth_token=x" cannot add a query,
// as the tests show.
std::string filePath(const std::string& id) { return "files/" + putioPathSegment(id, "file id"); }

}  // namespace

PutioAPIFolderCreationLocation PutioAPIFolderCreationLocation::root(std::string name) {
  // Put.io takes the root as parent_id "0", and like every other value it is sent as text.
  return PutioAPIFolderCreationLocation({{"parent_id", "0"}, {"name", std::move(name)}});
}

PutioAPIFolderCreationLocation PutioAPIFolderCreationLocation::pathRaw(std::string path) {
  return PutioAPIFolderCreationLocation({{"path", std::move(path)}});
}

// Joins the parent names under a leading slash and appends the name, so {"Movies","2024"} with
// "New" gives "/Movies/2024/New".
PutioAPIFolderCreationLocation PutioAPIFolderCreationLocation::path(std::vector<std::string> parentNames,
                                                                    std::string name) {
  std::string joined = "/";
  // The separator goes before every name but the first, because joined already starts with a
  // slash.
  for (std::size_t i = 0; i < parentNames.size(); ++i) joined += (i ? "/" : "") + parentNames[i];
  return PutioAPIFolderCreationLocation({{"path", joined + "/" + name}});
}

PutioAPIFolderCreationLocation PutioAPIFolderCreationLocation::parent(std::string parentID, std::string name) {
  return PutioAPIFolderCreationLocation({{"parent_id", std::move(parentID)}, {"name", std::move(name)}});
}

PutioAPIFileInfoResponse::PutioAPIFileInfoResponse(const baseworks::JSONDictionary& json) : file(requiredFile(json)) {}

PutioAPIFileURLResponse::PutioAPIFileURLResponse(const baseworks::JSONDictionary& json) : url(requiredAddress(json)) {}

PutioAPIFilesDownloadURLResponse::PutioAPIFilesDownloadURLResponse(const baseworks::JSONDictionary& json)
    : url(requiredAddress(json)) {}

// Unlike the two address answers above, this one keeps url without checking that it parses.
PutioAPIGetURLResponse::PutioAPIGetURLResponse(const baseworks::JSONDictionary& json)
    : url(baseworks::required(baseworks::string(json, "url"), "url")) {}

PutioAPIFileInfoRequest::PutioAPIFileInfoRequest(std::string fileID, PutioAuthProviderRef authProvider)
    : PutioAPINetworkGetRequest(std::move(authProvider)), fileID_(std::move(fileID)) {}
std::string PutioAPIFileInfoRequest::urlPath() const { return filePath(fileID_); }

PutioAPIFileURLRequest::PutioAPIFileURLRequest(std::string fileID, PutioAuthProviderRef authProvider)
    : PutioAPINetworkGetRequest(std::move(authProvider)), fileID_(std::move(fileID)) {}
std::string PutioAPIFileURLRequest::urlPath() const { return filePath(fileID_) + "/url"; }

PutioAPIFilesDownloadURLRequest::PutioAPIFilesDownloadURLRequest(std::string fileID, PutioAuthProviderRef authProvider)
    : PutioAPINetworkGetRequest(std::move(authProvider)), fileID_(std::move(fileID)) {}
std::string PutioAPIFilesDownloadURLRequest::urlPath() const { return filePath(fileID_) + "/url"; }

PutioGetFileURLRequest::PutioGetFileURLRequest(PutioAuthProviderRef authProvider, std::string fileId, int)
    : PutioAPINetworkGetRequest(std::move(authProvider)), fileId_(std::move(fileId)) {}
std::string PutioGetFileURLRequest::urlPath() const { return filePath(fileId_) + "/url"; }

PutioAPIFilesFolderCreationRequest::PutioAPIFilesFolderCreationRequest(PutioAPIFolderCreationLocation location,
                                                                       PutioAuthProviderRef authProvider)
    : PutioAPINetworkPostRequest(std::move(authProvider)), location_(std::move(location)) {}

PutioAPIFilesDeletionRequest::PutioAPIFilesDeletionRequest(PutioAuthProviderRef authProvider,
                                                           const std::vector<PutioFile>& files, bool skipTrash)
    : PutioAPINetworkPostRequest(std::move(authProvider), {{"skip_trash", skipTrash ? "true" : "false"}}) {
  fileIDs_.reserve(files.size());
  // Ids are stored as text in the given order, so the body lists them as JSON strings: files 3 and
  // 1 give ["3","1"].
  for (const auto& f : files) fileIDs_.push_back(f.identifier());
}

netlace::NetworkRequestBody PutioAPIFilesDeletionRequest::body() const {
  // An empty list still sends file_ids, as [].
  boost::json::array ids;
  for (const auto& id : fileIDs_) ids.emplace_back(id);
  return netlace::NetworkRequestBody::json({{"file_ids", std::move(ids)}});
}

PutioAPIMP4ConversionRequest::PutioAPIMP4ConversionRequest(const PutioFile& file, PutioAuthProviderRef authProvider)
    : PutioAPINetworkPostRequest(std::move(authProvider)), fileID_(file.id()) {}

// The result depends on status and shape. A non-object answer is an HTTPStatusError on a failing
// status and a construction error on success. An object with a 2xx status is parsed directly. An
// object with an error status is parsed only to see whether it reads as notRequired; otherwise it
// becomes an HTTPStatusError carrying error_message.
PutioAPIMP4ConversionResponse PutioAPIMP4ConversionRequest::constructResponse(const boost::json::value& json,
                                                                              int statusCode) {
  const auto* object = json.if_object();
  const bool ok = statusCode >= 200 && statusCode < 300;
  if (!object) {
    if (!ok) throw netlace::HTTPStatusError(statusCode, "Put.io files/…/mp4", "");
    throw netlace::ObjectConstructionError("expected a JSON object");
  }
  if (ok) return PutioAPIMP4ConversionResponse(*object);
  // Any parse failure of an error answer is swallowed, so the status error below is thrown
  // instead.
  try {
    PutioAPIMP4ConversionResponse answer(*object);
    if (answer.status == PutioRequestStatus::notRequired) return answer;
  } catch (const std::exception&) {
  }
  throw netlace::HTTPStatusError(statusCode, "Put.io files/…/mp4",
                                 baseworks::string(*object, "error_message").value_or(""));
}

PutioAPIMP4ConversionStatusRequest::PutioAPIMP4ConversionStatusRequest(const PutioFile& file,
                                                                       PutioAuthProviderRef authProvider)
    : PutioAPINetworkGetRequest(std::move(authProvider)), fileID_(file.id()) {}

// Runs the streaming-address request and returns its validated url, so any request or construction
// error reaches the caller.
std::string PutioFile::fileURLForAuthProvider(const PutioAuthProviderRef& authProvider) const {
  return netlace::requestAndConstructSuccessOrThrow(PutioAPIFileURLRequest(identifier(), authProvider)).url;
}

}  // namespace vantry
