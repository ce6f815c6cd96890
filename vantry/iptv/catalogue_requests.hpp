/*
 * Catalogue request types bind an account to a network request and to the response reader for
 * their result: the list and category requests stream an array of models, and the two detail
 * requests build one object. Each request type changes only its action and id parameters, cache
 * lifetime and timeout retry; host and credentials come from the account base, as the tests' URLs
 * show. The category request maps its type to and from the action text.
 */
#pragma once
// The catalogue requests: live channels, films and series lists (entries that fail are dropped),
// category lists, and the detail of one film or series. All go to "player_api.php" with an action.
// Lists are read while they download (streamed_list.hpp).

#include "vantry/iptv/catalogue_models.hpp"
#include "vantry/iptv/request_base.hpp"
#include "vantry/iptv/streamed_list.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantry {

// The live list overrides neither cache nor timeout retry, so it keeps the base's settings; the
// tests expect no cache lifetime and no retry on timeout.
class IPTVAccountBasicLiveStreamsRequest final
    : public IPTVAPIBaseNetworkRequest,
      public IPTVObjectsArrayStreamedResponse<IPTVAPIBasicLiveStream> {
 public:
  explicit IPTVAccountBasicLiveStreamsRequest(std::shared_ptr<const IPTVAccount> account)
      : IPTVAPIBaseNetworkRequest(std::move(account)) {}
  std::string urlPath() const override { return "player_api.php"; }
  netlace::Parameters parameters() const override { return {{"action", "get_live_streams"}}; }
};

class IPTVAccountBasicVideosRequest final : public IPTVAPIBaseNetworkRequest,
                                            public IPTVObjectsArrayStreamedResponse<IPTVAPIBasicVideo> {
 public:
  explicit IPTVAccountBasicVideosRequest(std::shared_ptr<const IPTVAccount> account)
      : IPTVAPIBaseNetworkRequest(std::move(account)) {}
  std::string urlPath() const override { return "player_api.php"; }
  netlace::Parameters parameters() const override { return {{"action", "get_vod_streams"}}; }
  // Film and series lists are cached for 1800 seconds, half an hour.
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(1800); }
};

class IPTVAccountBasicSeriesRequest final : public IPTVAPIBaseNetworkRequest,
                                            public IPTVObjectsArrayStreamedResponse<IPTVAPIBasicSeries> {
 public:
  explicit IPTVAccountBasicSeriesRequest(std::shared_ptr<const IPTVAccount> account)
      : IPTVAPIBaseNetworkRequest(std::move(account)) {}
  std::string urlPath() const override { return "player_api.php"; }
  netlace::Parameters parameters() const override { return {{"action", "get_series"}}; }
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(1800); }
};

// One request type serves all three category lists; only the action text differs.
class IPTVAccountVideoCategoriesRequest final
    : public IPTVAPIBaseNetworkRequest,
      public IPTVObjectsArrayStreamedResponse<IPTVAPIMediaCategory> {
 public:
  enum class CategoriesType { videos, series, live };
  static std::string_view rawValue(CategoriesType type);
  static std::optional<CategoriesType> categoriesType(std::string_view raw);

  IPTVAccountVideoCategoriesRequest(CategoriesType type, std::shared_ptr<const IPTVAccount> account)
      : IPTVAPIBaseNetworkRequest(std::move(account)), type_(type) {}
  CategoriesType type() const { return type_; }
  std::string urlPath() const override { return "player_api.php"; }
  // The action is derived from the type each time, e.g. series gives "get_series_categories".
  netlace::Parameters parameters() const override { return {{"action", std::string(rawValue(type_))}}; }
  // Category and detail requests retry after a timeout; the list requests keep the base behaviour.
  bool retryOnTimeoutFailure() const override { return true; }
  // 86400 seconds is one day.
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(86400); }

 private:
  CategoriesType type_;
};

class IPTVAccountVideoDetailsRequest final : public IPTVAPIBaseNetworkRequest,
                                             public netlace::ObjectConstructibleResponse<IPTVAPIVideo> {
 public:
  IPTVAccountVideoDetailsRequest(std::int64_t videoID, std::shared_ptr<const IPTVAccount> account)
      : IPTVAPIBaseNetworkRequest(std::move(account)), videoID_(videoID) {}
  std::int64_t videoID() const { return videoID_; }
  std::string urlPath() const override { return "player_api.php"; }
  // The id goes into the query as its decimal text, e.g. 42 gives "vod_id=42".
  netlace::Parameters parameters() const override {
    return {{"action", "get_vod_info"}, {"vod_id", std::to_string(videoID_)}};
  }
  bool retryOnTimeoutFailure() const override { return true; }

 private:
  std::int64_t videoID_;
};

class IPTVAccountSeriesDetailsRequest final : public IPTVAPIBaseNetworkRequest,
                                              public netlace::ObjectConstructibleResponse<IPTVAPISeries> {
 public:
  IPTVAccountSeriesDetailsRequest(std::int64_t seriesID, std::shared_ptr<const IPTVAccount> account)
      : IPTVAPIBaseNetworkRequest(std::move(account)), seriesID_(seriesID) {}
  std::int64_t seriesID() const { return seriesID_; }
  std::string urlPath() const override { return "player_api.php"; }
  netlace::Parameters parameters() const override {
    // Same layout as the film detail, with "series_id" instead of "vod_id".
    return {{"action", "get_series_info"}, {"series_id", std::to_string(seriesID_)}};
  }
  bool retryOnTimeoutFailure() const override { return true; }

 private:
  std::int64_t seriesID_;
};

inline std::string_view IPTVAccountVideoCategoriesRequest::rawValue(CategoriesType type) {
  switch (type) {
    case CategoriesType::videos: return "get_vod_categories";
    case CategoriesType::series: return "get_series_categories";
    case CategoriesType::live: return "get_live_categories";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

// Reverse of rawValue by trying each of the three types in turn; any other text, including another
// request's action, gives nullopt.
inline std::optional<IPTVAccountVideoCategoriesRequest::CategoriesType> IPTVAccountVideoCategoriesRequest::categoriesType(
    std::string_view raw) {
  for (auto t : {CategoriesType::videos, CategoriesType::series, CategoriesType::live})
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

}  // namespace vantry
