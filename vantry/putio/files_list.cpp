/*
 * Turns the file-type enum into the wire strings the listing API uses and back, parses one listing
 * page into an optional cursor and a newest-first file list, and builds the parameters for the
 * list, continuation and search requests. A walk starts with one list request, which sends the
 * page size, mp4_status, a parent_id when the folder kind has one, and the chosen types joined by
 * "-AND-". Each later page comes from a continuation request, which sends the previous page's
 * cursor in a JSON body. mostRecentlyCreatedAt falls back to a fixed distant-past date when the
 * provider has no files.
 */
#include "vantry/putio/files_list.hpp"

#include "baseworks/construct.hpp"

namespace vantry {

std::string_view rawValue(PutioAPIFileType type) {
  switch (type) {
    case PutioAPIFileType::image: return "IMAGE";
    case PutioAPIFileType::video: return "VIDEO";
    case PutioAPIFileType::folder: return "FOLDER";
    case PutioAPIFileType::text: return "TEXT";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer; such
  // a value is sent as video.
  return "VIDEO";
}

// Linear search over the four types with an exact, case-sensitive match, so "video" or "Video"
// yields nullopt. The type_identity tag only picks this overload.
std::optional<PutioAPIFileType> enumFromRawValue(std::string_view raw, std::type_identity<PutioAPIFileType>) {
  for (auto t : {PutioAPIFileType::image, PutioAPIFileType::video, PutioAPIFileType::folder, PutioAPIFileType::text})
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

// The cursor is optional, so null or absent gives an empty optional. "files" is required: without
// it MissingKeyError is thrown before any file is parsed.
PutioAPIFilesListResponse::PutioAPIFilesListResponse(const baseworks::JSONDictionary& json)
    : cursor(baseworks::string(json, "cursor")),
      files(newestFirst(baseworks::models<PutioFile>(baseworks::required(baseworks::array(json, "files"), "files")))) {}

namespace {
netlace::Parameters listParameters(const PutioAPIFilesListRequest::RequestType& type,
                                   const std::optional<std::set<PutioAPIFileType>>& fileTypes, int limit) {
  // The limit is sent as given, with no clamping, so 0 or a negative number reaches the server
  // unchanged.
  netlace::Parameters p{{"per_page", std::to_string(limit)}, {"mp4_status", "true"}};
  // Root carries no parent ID, so its query has no parent_id key at all.
  if (type.parentIDParameter()) p["parent_id"] = *type.parentIDParameter();
  // An absent set omits file_type, but an engaged empty set still sends it, with an empty value.
  if (fileTypes) {
    std::string joined;
    // std::set orders the enum by its declared order (image, video, folder, text), so {folder,
    // video} always joins as "VIDEO-AND-FOLDER", whatever order the caller wrote them in.
    for (auto t : *fileTypes) {
      if (!joined.empty()) joined += "-AND-";
      joined += rawValue(t);
    }
    p["file_type"] = joined;
  }
  return p;
}
}  // namespace

// Bases are built before members, so listParameters still reads type here before it is moved into
// type_.
PutioAPIFilesListRequest::PutioAPIFilesListRequest(PutioAuthProviderRef authProvider, RequestType type,
                                                   std::optional<std::set<PutioAPIFileType>> fileTypes, int limit)
    : PutioAPINetworkGetRequest(std::move(authProvider), listParameters(type, fileTypes, limit)), type_(std::move(type)) {}

// Only per_page goes into the URL; the cursor travels in the POST body built by body().
PutioAPIFilesListContinuationRequest::PutioAPIFilesListContinuationRequest(PutioAuthProviderRef authProvider,
                                                                           std::optional<std::string> cursor, int limit)
    : PutioAPINetworkPostRequest(std::move(authProvider), {{"per_page", std::to_string(limit)}}),
      cursor_(std::move(cursor)) {}

netlace::NetworkRequestBody PutioAPIFilesListContinuationRequest::body() const {
  baseworks::JSONDictionary o;
  // An absent cursor is written as JSON null rather than left out, giving {"cursor":null}.
  if (cursor_) {
    o["cursor"] = *cursor_;
  } else {
    o["cursor"] = nullptr;
  }
  return netlace::NetworkRequestBody::json(std::move(o));
}

PutioAPIFilesSearchRequest::PutioAPIFilesSearchRequest(PutioAuthProviderRef authProvider, std::string searchString,
                                                       int limit)
    : PutioAPINetworkGetRequest(std::move(authProvider),
                                {{"per_page", std::to_string(limit)}, {"query", std::move(searchString)}}) {}

Date PutioFilesProvider::distantPast() {
  // The same instant as the platforms' "distant past": 0001-01-01T00:00:00Z.
  return dateWithTimeIntervalSince1970(-62135596800.0);
}

Date PutioFilesProvider::mostRecentlyCreatedAt() const {
  // Qualified with the namespace so the free function over the file list is called, not this
  // member again. An empty list gives no date.
  auto latest = vantry::mostRecentlyCreatedAt(files());
  return latest ? *latest : distantPast();
}

}  // namespace vantry
