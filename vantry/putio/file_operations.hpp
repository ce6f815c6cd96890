#pragma once
// Requests on single Put.io files: the file's record, its streaming and download addresses, folder
// creation, deletion and MP4 conversion.

#include "netlace/response.hpp"
#include "vantry/putio/file.hpp"
#include "vantry/putio/request_base.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantry {

// Where a new folder goes.
class PutioAPIFolderCreationLocation {
 public:
  static PutioAPIFolderCreationLocation root(std::string name);
  static PutioAPIFolderCreationLocation pathRaw(std::string path);
  static PutioAPIFolderCreationLocation path(std::vector<std::string> parentNames, std::string name);
  static PutioAPIFolderCreationLocation parent(std::string parentID, std::string name);
  // The JSON body Put.io takes for this location (every value a text).
  const baseworks::JSONDictionary& body() const { return body_; }

 private:
  explicit PutioAPIFolderCreationLocation(baseworks::JSONDictionary body) : body_(std::move(body)) {}
  baseworks::JSONDictionary body_;
};

struct PutioAPIFileInfoResponse {
  PutioFile file;
  explicit PutioAPIFileInfoResponse(const baseworks::JSONDictionary& json);
};

// An address read from "url"; construction fails when the text is not an http or https address.
struct PutioAPIFileURLResponse {
  std::string url;
  explicit PutioAPIFileURLResponse(const baseworks::JSONDictionary& json);
};

struct PutioAPIFilesDownloadURLResponse {
  std::string url;
  explicit PutioAPIFilesDownloadURLResponse(const baseworks::JSONDictionary& json);
};

struct PutioAPIGetURLResponse {
  std::string url;  // as Put.io gave it
  explicit PutioAPIGetURLResponse(const baseworks::JSONDictionary& json);
};

struct PutioAPIFilesDeletionResponse {
  PutioRequestStatus status;
  explicit PutioAPIFilesDeletionResponse(const baseworks::JSONDictionary& json) : status(json) {}
};

struct PutioAPIMP4ConversionResponse {
  PutioRequestStatus status;  // notRequired: the file plays as it is
  explicit PutioAPIMP4ConversionResponse(const baseworks::JSONDictionary& json) : status(json) {}
};

class PutioAPIFileInfoRequest final : public PutioAPINetworkGetRequest,
                                      public netlace::ObjectConstructibleResponse<PutioAPIFileInfoResponse> {
 public:
  PutioAPIFileInfoRequest(std::string fileID, PutioAuthProviderRef authProvider);
  std::string urlPath() const override;
  const std::string& fileID() const { return fileID_; }

 private:
  std::string fileID_;
};

class PutioAPIFileURLRequest final : public PutioAPINetworkGetRequest,
                                     public netlace::ObjectConstructibleResponse<PutioAPIFileURLResponse> {
 public:
  PutioAPIFileURLRequest(std::string fileID, PutioAuthProviderRef authProvider);
  std::string urlPath() const override;
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(10800); }

 private:
  std::string fileID_;
};

class PutioAPIFilesDownloadURLRequest final
    : public PutioAPINetworkGetRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIFilesDownloadURLResponse> {
 public:
  PutioAPIFilesDownloadURLRequest(std::string fileID, PutioAuthProviderRef authProvider);
  std::string urlPath() const override;

 private:
  std::string fileID_;
};

class PutioGetFileURLRequest final : public PutioAPINetworkGetRequest,
                                     public netlace::ObjectConstructibleResponse<PutioAPIGetURLResponse> {
 public:
  // `limit` is accepted for callers that pass one; Put.io's address request takes none.
  PutioGetFileURLRequest(PutioAuthProviderRef authProvider, std::string fileId, int limit = 0);
  std::string urlPath() const override;

 private:
  std::string fileId_;
};

class PutioAPIFilesFolderCreationRequest final
    : public PutioAPINetworkPostRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIFileInfoResponse> {
 public:
  PutioAPIFilesFolderCreationRequest(PutioAPIFolderCreationLocation location, PutioAuthProviderRef authProvider);
  std::string urlPath() const override { return "files/create-folder"; }
  netlace::NetworkRequestBody body() const override { return netlace::NetworkRequestBody::json(location_.body()); }

 private:
  PutioAPIFolderCreationLocation location_;
};

class PutioAPIFilesDeletionRequest final
    : public PutioAPINetworkPostRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIFilesDeletionResponse> {
 public:
  PutioAPIFilesDeletionRequest(PutioAuthProviderRef authProvider, const std::vector<PutioFile>& files, bool skipTrash);
  std::string urlPath() const override { return "files/delete"; }
  netlace::NetworkRequestBody body() const override;

 private:
  std::vector<std::string> fileIDs_;
};

// Put.io refuses a file that is already an MP4 with an error answer whose message says so; that
// answer reads as notRequired, any other error answer fails with its status.
class PutioAPIMP4ConversionRequest final : public PutioAPINetworkPostRequest {
 public:
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::json;
  using ReturnType = PutioAPIMP4ConversionResponse;
  static ReturnType constructResponse(const boost::json::value& json, int statusCode);

  PutioAPIMP4ConversionRequest(const PutioFile& file, PutioAuthProviderRef authProvider);
  std::string urlPath() const override { return "files/" + std::to_string(fileID_) + "/mp4"; }
  netlace::NetworkRequestBody body() const override { return netlace::NetworkRequestBody::json({{"cursor", ""}}); }
  bool readsErrorAnswers() const override { return true; }

 private:
  std::int64_t fileID_;
};

class PutioAPIMP4ConversionStatusRequest final : public PutioAPINetworkGetRequest,
                                                 public netlace::ObjectConstructibleResponse<PutioMP4Conversion> {
 public:
  PutioAPIMP4ConversionStatusRequest(const PutioFile& file, PutioAuthProviderRef authProvider);
  std::string urlPath() const override { return "files/" + std::to_string(fileID_) + "/mp4"; }

 private:
  std::int64_t fileID_;
};

}  // namespace vantry
