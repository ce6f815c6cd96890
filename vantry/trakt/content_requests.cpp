/*
 * Builds query parameters and paths for the Trakt listing and ratings requests. Both listing
 * requests start from listingParameters. The generic request then overlays its extra parameters,
 * so an extra key replaces a built one. Caller text placed in a path is percent-encoded as path
 * segments, so it cannot add a query, a fragment or a dot segment.
 */
#include "vantry/trakt/content_requests.hpp"

namespace vantry {

namespace {

// limit is always sent. type joins the raw content values with commas, so movies and shows give
// "movies,shows". page is sent only when set.
netlace::Parameters listingParameters(const std::optional<std::vector<TraktAPIContent>>& content,
                                      const std::optional<int>& page, int pageSize) {
  netlace::Parameters p;
  p["limit"] = std::to_string(pageSize);
  if (content) {
    // An empty list still sends "type", empty.
    std::string joined;
    for (auto c : *content) {
      if (!joined.empty()) joined += ',';
      joined += rawValue(c);
    }
    p["type"] = joined;
  }
  if (page) p["page"] = std::to_string(*page);
  return p;
}

}  // namespace

TraktAPIContentGenericRequest::TraktAPIContentGenericRequest(std::string path,
                                                             std::optional<netlace::Parameters> additionalParamters,
                                                             std::optional<std::vector<Content>> content,
                                                             std::optional<int> page, int pageSize,
                                                             std::shared_ptr<const TraktAPIAuthProvider> authProvider)
    : TraktAPINetworkGetRequest(std::move(authProvider)),
      content_(std::move(content)),
      path_(std::move(path)),
      page_(page),
      pageSize_(pageSize),
      additionalParamters_(std::move(additionalParamters)) {}

std::string TraktAPIContentGenericRequest::urlPath() const {
  // The separators of path stay, so "watched/weekly" remains two segments, but each segment is
  // escaped. The test shows a ".." segment becoming "%2E%2E".
  return "movies/" + netlace::encodedPathSegments(path_, netlace::PathSegmentCharacters::segment);
}

netlace::Parameters TraktAPIContentGenericRequest::urlParameters() const {
  netlace::Parameters p = listingParameters(content_, page_, pageSize_);
  // These are applied after the built query, so for example a "limit" of "50" replaces a page size
  // of 20.
  if (additionalParamters_)
    for (const auto& [k, v] : *additionalParamters_) p[k] = v;
  return p;
}

TraktAPIContentListRequest::TraktAPIContentListRequest(std::int64_t listID, std::optional<std::vector<Content>> content,
                                                       std::optional<int> page, int pageSize,
                                                       std::shared_ptr<const TraktAPIAuthProvider> authProvider)
    : TraktAPINetworkGetRequest(std::move(authProvider)),
      content_(std::move(content)),
      listID_(listID),
      page_(page),
      pageSize_(pageSize) {}

netlace::Parameters TraktAPIContentListRequest::urlParameters() const {
  return listingParameters(content_, page_, pageSize_);
}

TraktAPIContentRatingsRequest::TraktAPIContentRatingsRequest(Content content, std::string imdbID,
                                                             std::shared_ptr<const TraktAPIAuthProvider> authProvider)
    : TraktAPINetworkGetRequest(std::move(authProvider)), content_(content), imdbID_(std::move(imdbID)) {}

std::string TraktAPIContentRatingsRequest::urlPath() const {
  // imdbID is encoded as a single segment, so its '/', '?' and '#' become %2F, %3F and %23.
  return std::string(rawValue(content_)) + "/" + netlace::encodedPathSegment(imdbID_, netlace::PathSegmentCharacters::segment) + "/ratings";
}

}  // namespace vantry
