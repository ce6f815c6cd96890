/*
 * Declares three Trakt GET requests. Each pairs the shared Trakt request base with a netlace
 * response mixin that decides how the body becomes a result. The two listing requests build an
 * array of TraktAPIMediaResponseItem, and the ratings request builds one
 * TraktAPIContentRatingsResponse, so an array body fails for it. Each request stores its arguments
 * and computes its path, query and cache lifetime on each call.
 */
#pragma once
// Trakt film listings (a public list, or a generic listing such as trending) and rating summaries.

#include "vantry/trakt/content.hpp"
#include "vantry/trakt/request_base.hpp"

#include <optional>
#include <vector>

namespace vantry {

// Reaches any "movies/..." listing; every listing answer is cached for 86400 seconds, one day.
class TraktAPIContentGenericRequest final
    : public TraktAPINetworkGetRequest,
      public netlace::ObjectsArrayConstructibleResponse<TraktAPIMediaResponseItem> {
 public:
  using Content = TraktAPIContent;

  // path follows "movies/" (for example "trending"); additionalParamters win over the built query.
  TraktAPIContentGenericRequest(std::string path, std::optional<netlace::Parameters> additionalParamters,
                                std::optional<std::vector<Content>> content, std::optional<int> page, int pageSize,
                                std::shared_ptr<const TraktAPIAuthProvider> authProvider);

  const std::optional<std::vector<Content>>& content() const { return content_; }
  const std::string& path() const { return path_; }
  const std::optional<int>& page() const { return page_; }
  int pageSize() const { return pageSize_; }
  const std::optional<netlace::Parameters>& additionalParamters() const { return additionalParamters_; }

  std::string urlPath() const override;
  netlace::Parameters urlParameters() const override;
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(86400); }

 private:
  std::optional<std::vector<Content>> content_;
  std::string path_;
  std::optional<int> page_;
  int pageSize_;
  std::optional<netlace::Parameters> additionalParamters_;
};

// Reads the items of a public list by numeric id. It uses the same shared listing query but takes
// no extra parameters.
class TraktAPIContentListRequest final
    : public TraktAPINetworkGetRequest,
      public netlace::ObjectsArrayConstructibleResponse<TraktAPIMediaResponseItem> {
 public:
  using Content = TraktAPIContent;

  TraktAPIContentListRequest(std::int64_t listID, std::optional<std::vector<Content>> content, std::optional<int> page,
                             int pageSize, std::shared_ptr<const TraktAPIAuthProvider> authProvider);

  const std::optional<std::vector<Content>>& content() const { return content_; }
  std::int64_t listID() const { return listID_; }
  const std::optional<int>& page() const { return page_; }
  int pageSize() const { return pageSize_; }

  // The id is formatted as decimal digits, so the path needs no escaping.
  std::string urlPath() const override { return "lists/" + std::to_string(listID_) + "/items"; }
  netlace::Parameters urlParameters() const override;
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(86400); }

 private:
  std::optional<std::vector<Content>> content_;
  std::int64_t listID_;
  std::optional<int> page_;
  int pageSize_;
};

// Reads the rating summary of a film or a series by its IMDb id.
class TraktAPIContentRatingsRequest final
    : public TraktAPINetworkGetRequest,
      public netlace::ObjectConstructibleResponse<TraktAPIContentRatingsResponse> {
 public:
  using Content = TraktAPIContent;

  TraktAPIContentRatingsRequest(Content content, std::string imdbID,
                                std::shared_ptr<const TraktAPIAuthProvider> authProvider);

  Content content() const { return content_; }
  const std::string& imdbID() const { return imdbID_; }

  std::string urlPath() const override;
  // "extended=all" asks for every rating source. The response constructor reads the per-source
  // dictionaries, and falls back to top-level rating and votes when there is no "trakt"
  // dictionary.
  netlace::Parameters urlParameters() const override { return {{"extended", "all"}}; }
  // 2592000 seconds is 30 days, far longer than the one-day listing caches.
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(2592000); }

 private:
  Content content_;
  std::string imdbID_;
};

}  // namespace vantry
