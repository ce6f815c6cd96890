#pragma once
// Listing Put.io folders page by page: the list, continuation and search requests and their common
// answer.

#include "netlace/response.hpp"
#include "vantry/putio/file.hpp"
#include "vantry/putio/request_base.hpp"

#include <concepts>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantry {

enum class PutioAPIFileType { image, video, folder, text };
std::string_view rawValue(PutioAPIFileType type);
std::optional<PutioAPIFileType> enumFromRawValue(std::string_view raw, std::type_identity<PutioAPIFileType>);

struct PutioAPIFilesListResponse {
  std::optional<std::string> cursor;  // absent: no further page
  std::vector<PutioFile> files;       // newest first; entries that do not parse are dropped

  explicit PutioAPIFilesListResponse(const baseworks::JSONDictionary& json);
};

// Requests whose answer carries a continuation cursor.
class PutioAPIPaginatedRequest {
 public:
  virtual ~PutioAPIPaginatedRequest() = default;
  virtual std::optional<std::string> cursor() const = 0;
};

// The authenticated requests answered with a PutioAPIFilesListResponse.
template <class R>
concept PutioAPIGeneralFilesListRequest =
    std::derived_from<R, PutioAPINetworkRequest> && std::same_as<typename R::ReturnType, PutioAPIFilesListResponse>;

class PutioAPIFilesListRequest final : public PutioAPINetworkGetRequest,
                                       public PutioAPIPaginatedRequest,
                                       public netlace::ObjectConstructibleResponse<PutioAPIFilesListResponse> {
 public:
  // What folder to list.
  class RequestType {
   public:
    enum Kind { parentKind, parentIDKind, rootKind, sharedKind, recursiveKind };
    static RequestType parent(const PutioFile& folder) { return {parentKind, std::to_string(folder.id())}; }
    static RequestType parentID(std::string id) { return {parentIDKind, std::move(id)}; }
    static RequestType root() { return {rootKind, std::nullopt}; }
    static RequestType shared() { return {sharedKind, "-2"}; }
    static RequestType recursive() { return {recursiveKind, "-1"}; }
    Kind kind() const { return kind_; }
    // The "parent_id" sent; absent for the root.
    const std::optional<std::string>& parentIDParameter() const { return parentID_; }

   private:
    RequestType(Kind kind, std::optional<std::string> parentID) : kind_(kind), parentID_(std::move(parentID)) {}
    Kind kind_;
    std::optional<std::string> parentID_;
  };

  PutioAPIFilesListRequest(PutioAuthProviderRef authProvider, RequestType type,
                           std::optional<std::set<PutioAPIFileType>> fileTypes, int limit);
  std::string urlPath() const override { return "files/list"; }
  std::optional<std::string> cursor() const override { return std::nullopt; }
  const RequestType& type() const { return type_; }

 private:
  RequestType type_;
};

class PutioAPIFilesListContinuationRequest final
    : public PutioAPINetworkPostRequest,
      public PutioAPIPaginatedRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIFilesListResponse> {
 public:
  PutioAPIFilesListContinuationRequest(PutioAuthProviderRef authProvider, std::optional<std::string> cursor, int limit);
  std::string urlPath() const override { return "files/list/continue"; }
  std::optional<std::string> cursor() const override { return cursor_; }
  netlace::NetworkRequestBody body() const override;

 private:
  std::optional<std::string> cursor_;
};

class PutioAPIFilesSearchRequest final : public PutioAPINetworkGetRequest,
                                         public netlace::ObjectConstructibleResponse<PutioAPIFilesListResponse> {
 public:
  PutioAPIFilesSearchRequest(PutioAuthProviderRef authProvider, std::string searchString, int limit);
  std::string urlPath() const override { return "files/search"; }
};

// The files the app exposes from a fetched list.
class PutioFilesProvider {
 public:
  virtual ~PutioFilesProvider() = default;
  virtual std::string identifier() const = 0;
  virtual std::vector<PutioFile> files() const = 0;
  // The latest createdAt among files (the earlier one wins a tie), or the distant past when empty.
  Date mostRecentlyCreatedAt() const;
  static Date distantPast();
};

}  // namespace vantry
