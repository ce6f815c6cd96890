#pragma once
// The catalogue as providers list it: live channels, films, series and categories, and the detail
// of one film or one series with its seasons and episodes. Each model reads one dictionary of the
// provider's answer (numbers often arrive as texts) and, except the live channel, has an encoded
// form keyed by its field names for the app's storage.

#include "baseworks/json.hpp"
#include "vantry/iptv/channel_information.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vantry {

// The container of a film or episode file.
enum class IPTVAPIVideoExtension { mkv, mp4, avi, ts, vod };
std::string_view rawValue(IPTVAPIVideoExtension extension);
std::optional<IPTVAPIVideoExtension> enumFromRawValue(std::string_view raw, std::type_identity<IPTVAPIVideoExtension>);
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, IPTVAPIVideoExtension extension);
IPTVAPIVideoExtension tag_invoke(boost::json::value_to_tag<IPTVAPIVideoExtension>, const boost::json::value& json);

// The text when it parses as an address (absolute or relative); absent for the empty text and for
// texts that do not parse.
std::optional<std::string> urlText(const std::optional<std::string>& text);
std::optional<std::string> urlText(std::optional<std::string>&& text);

// One entry of "get_live_streams". Copies share one ChannelInformation, so the name is parsed once
// however often the entry is copied; two entries are equal when their stream ids are.
class IPTVAPIBasicLiveStream {
 public:
  explicit IPTVAPIBasicLiveStream(const baseworks::JSONDictionary& json);
  // Every key the dictionary constructor reads; a list reader keeps only these members.
  static constexpr std::string_view jsonKeys[] = {"name", "added", "category_id", "stream_id", "stream_icon", "epg_channel_id",
                                                  "tv_archive_duration"};
  IPTVAPIBasicLiveStream(std::string_view name, std::int64_t added, std::int64_t categoryId, std::int64_t streamId,
                         std::optional<std::string> streamIcon, std::optional<std::string> streamEPGChannel,
                         std::int64_t catchupHoursDurationAvailability);

  const ChannelInformation& info() const { return *info_; }
  // The clean display name, parsed on first use.
  const std::string& name() const { return info_->name(); }
  std::int64_t added() const { return added_; }
  std::int64_t categoryId() const { return categoryId_; }
  std::int64_t streamId() const { return streamId_; }
  const std::optional<std::string>& streamIcon() const { return streamIcon_; }
  const std::optional<std::string>& streamEPGChannel() const { return streamEPGChannel_; }
  std::int64_t catchupHoursDurationAvailability() const { return catchupHoursDurationAvailability_; }

  bool operator==(const IPTVAPIBasicLiveStream& other) const { return streamId_ == other.streamId_; }

 private:
  std::shared_ptr<const ChannelInformation> info_;
  std::int64_t added_ = 0;
  std::int64_t categoryId_ = 0;
  std::int64_t streamId_ = 0;
  std::optional<std::string> streamIcon_;
  std::optional<std::string> streamEPGChannel_;
  std::int64_t catchupHoursDurationAvailability_ = 0;
};

// One entry of "get_vod_streams".
struct IPTVAPIBasicVideo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> categoryId;
  IPTVAPIVideoExtension streamExtension = IPTVAPIVideoExtension::mp4;
  std::optional<std::int64_t> tmdbID;
  std::optional<std::string> posterURL;
  std::optional<std::int64_t> releaseYear;
  std::int64_t additionTimestamp = 0;  // seconds since 1970, as the provider sends it

  IPTVAPIBasicVideo(std::int64_t id, std::string name, std::optional<std::int64_t> categoryId,
                    IPTVAPIVideoExtension streamExtension, std::optional<std::int64_t> tmdbID,
                    std::optional<std::string> posterURL, std::optional<std::int64_t> releaseYear,
                    std::int64_t additionTimestamp);
  explicit IPTVAPIBasicVideo(const baseworks::JSONDictionary& json);
  // Every key the dictionary constructor reads; a list reader keeps only these members.
  static constexpr std::string_view jsonKeys[] = {"stream_id", "name", "category_id", "container_extension", "tmdb", "tmdb_id",
                                                  "tmdbId", "tmdbID", "stream_icon", "year", "added"};
  bool operator==(const IPTVAPIBasicVideo&) const = default;
};

// One entry of "get_series".
struct IPTVAPIBasicSeries {
  std::int64_t id = 0;
  std::optional<std::int64_t> tmdbID;
  std::int64_t lastModified = 0;  // seconds since 1970
  std::optional<std::int64_t> categoryID;

  IPTVAPIBasicSeries(std::int64_t id, std::optional<std::int64_t> tmdbID, std::int64_t lastModified,
                     std::optional<std::int64_t> categoryID);
  // Throws baseworks::TextError("series_last_modified_invalid_format") when "last_modified" is
  // neither an integer nor a "yyyy-MM-dd HH:mm:ss" UTC text.
  explicit IPTVAPIBasicSeries(const baseworks::JSONDictionary& json);
  // Every key the dictionary constructor reads; a list reader keeps only these members.
  static constexpr std::string_view jsonKeys[] = {"series_id", "tmdb", "tmdb_id", "category_id", "last_modified"};
  bool operator==(const IPTVAPIBasicSeries&) const = default;
};

// One entry of a category list.
struct IPTVAPIMediaCategory {
  std::int64_t id = 0;
  std::string name;

  IPTVAPIMediaCategory(std::int64_t id, std::string name) : id(id), name(std::move(name)) {}
  explicit IPTVAPIMediaCategory(const baseworks::JSONDictionary& json);
  // Every key the dictionary constructor reads; a list reader keeps only these members.
  static constexpr std::string_view jsonKeys[] = {"category_id", "category_name"};
  bool operator==(const IPTVAPIMediaCategory&) const = default;
};

// The detail of one film ("get_vod_info": "movie_data" and optionally "info").
struct IPTVAPIVideo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> categoryId;
  IPTVAPIVideoExtension streamExtension = IPTVAPIVideoExtension::mp4;
  std::optional<std::int64_t> tmdbID;
  std::optional<std::string> posterURL;

  IPTVAPIVideo(std::int64_t id, std::string name, std::optional<std::int64_t> categoryId,
               IPTVAPIVideoExtension streamExtension, std::optional<std::int64_t> tmdbID,
               std::optional<std::string> posterURL);
  explicit IPTVAPIVideo(const baseworks::JSONDictionary& json);
  explicit IPTVAPIVideo(const IPTVAPIBasicVideo& basicVideo);
  bool operator==(const IPTVAPIVideo&) const = default;
};

// One episode of a series; its numbers come from its title when the title names them.
struct IPTVAPISeriesEpisode {
  std::int64_t id = 0;
  std::int64_t number = 0;
  std::optional<std::int64_t> seasonNumber;
  IPTVAPIVideoExtension streamExtension = IPTVAPIVideoExtension::mp4;

  IPTVAPISeriesEpisode(std::int64_t id, std::int64_t number, std::optional<std::int64_t> seasonNumber,
                       IPTVAPIVideoExtension streamExtension);
  explicit IPTVAPISeriesEpisode(const baseworks::JSONDictionary& json);
  bool operator==(const IPTVAPISeriesEpisode&) const = default;
};

// The detail of one series ("get_series_info": "info", "seasons", "episodes"). Never fails because
// of "seasons" or "episodes".
struct IPTVAPISeries {
  using SeasonEpisodes = std::map<std::int64_t, std::vector<IPTVAPISeriesEpisode>>;

  const std::string name;
  std::optional<std::int64_t> categoryId;
  std::optional<std::int64_t> tmdbID;
  const std::optional<std::string> posterURL;
  std::int64_t lastModified = 0;
  const std::optional<std::int64_t> airYear;
  SeasonEpisodes seasonEpisodes;

  IPTVAPISeries(std::string name, std::optional<std::int64_t> categoryId, std::optional<std::int64_t> tmdbID,
                std::optional<std::string> posterURL, std::int64_t lastModified, std::optional<std::int64_t> airYear,
                SeasonEpisodes seasonEpisodes);
  explicit IPTVAPISeries(const baseworks::JSONDictionary& json);

  // The season numbers, ascending.
  std::vector<std::int64_t> seasons() const;
  bool operator==(const IPTVAPISeries&) const = default;
};

// First capture of "/(\d+)_" as a number (a TMDB id inside an artwork path).
std::optional<std::int64_t> extractTMDBID(std::string_view text);

// Encoded forms: field names as keys; optional fields only when present; URLs as texts;
// seasonEpisodes as an object keyed by the season number's decimal text.
#define VANTRY_IPTV_ENCODED_FORM(Type)                                                           \
  void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const Type& value); \
  Type tag_invoke(boost::json::value_to_tag<Type>, const boost::json::value& json);
VANTRY_IPTV_ENCODED_FORM(IPTVAPIBasicVideo)
VANTRY_IPTV_ENCODED_FORM(IPTVAPIBasicSeries)
VANTRY_IPTV_ENCODED_FORM(IPTVAPIMediaCategory)
VANTRY_IPTV_ENCODED_FORM(IPTVAPIVideo)
VANTRY_IPTV_ENCODED_FORM(IPTVAPISeriesEpisode)
VANTRY_IPTV_ENCODED_FORM(IPTVAPISeries)
#undef VANTRY_IPTV_ENCODED_FORM

}  // namespace vantry

template <>
struct std::hash<vantry::IPTVAPIBasicLiveStream> {
  std::size_t operator()(const vantry::IPTVAPIBasicLiveStream& s) const noexcept {
    return std::hash<std::int64_t>{}(s.streamId());
  }
};
template <>
struct std::hash<vantry::IPTVAPIBasicVideo> {
  std::size_t operator()(const vantry::IPTVAPIBasicVideo& v) const noexcept;
};
template <>
struct std::hash<vantry::IPTVAPIBasicSeries> {
  std::size_t operator()(const vantry::IPTVAPIBasicSeries& s) const noexcept;
};
template <>
struct std::hash<vantry::IPTVAPIMediaCategory> {
  std::size_t operator()(const vantry::IPTVAPIMediaCategory& c) const noexcept;
};
template <>
struct std::hash<vantry::IPTVAPIVideo> {
  std::size_t operator()(const vantry::IPTVAPIVideo& v) const noexcept;
};
