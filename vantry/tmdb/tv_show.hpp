/*
 * Declares the series, season and episode models, which are built from TMDB JSON, merged with a
 * second copy of the same record, compared by numeric id and encoded for the app's caches. An
 * episode canvas bundles one of each and is hashed through a number packed from the show id,
 * season number and episode number. A cached lookup is held in a TMDBModelRequestResult, which
 * stores either a found model or a miss, inside a TMDBCacheEntry under a string key. TMDBCache
 * hands out the static stores for these entries. The two request classes turn a show id, or a show
 * and season number, into a TMDB path and query parameters.
 */
#pragma once
// Series, seasons and episodes, the episode canvas the player shows, the series and season
// details requests, and the process-wide stores where the app caches TMDB lookups.

#include "baseworks/json.hpp"
#include "baseworks/storage.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/tmdb/images.hpp"
#include "vantry/tmdb/movie.hpp"
#include "vantry/tmdb/ratings.hpp"
#include "vantry/tmdb/request_base.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantry {

struct TMDBTVShow {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> imdbID;
  bool adult = false;
  std::string overview;
  std::string language;  // original language
  std::optional<Date> firstAirDate;
  std::optional<double> voteAverage;
  std::optional<std::int64_t> voteCount;
  std::optional<TMDBPosterImage> poster;
  std::optional<TMDBBackdropImage> backdrop;
  std::optional<std::string> genresString;  // genre ids joined by ","
  std::optional<TMDBLogo> logo;
  // Set to true by the TMDB JSON constructor and left false by the default constructor; decoding
  // restores the stored value.
  bool recognized = false;
  std::vector<TMDBVideo> videos;
  std::optional<TMDBUSCertification> certification;

  TMDBTVShow() = default;
  // Reads both the list form ("genre_ids") and the details form ("genres" and appended extras).
  explicit TMDBTVShow(const baseworks::JSONDictionary& json);

  std::string identifier() const { return std::to_string(id); }
  // Parsed from genresString on each call, with an absent string treated as empty.
  std::vector<TMDBAPIGenre> genres() const { return genresFromString(genresString.value_or("")); }
  TMDBTVShow merge(const TMDBTVShow& other) const;
  // Equality looks only at id, matching the std::hash specialisation below, so two copies of a
  // show with different details compare equal.
  bool operator==(const TMDBTVShow& other) const { return id == other.id; }
};

// Returns the show's own poster.
std::optional<TMDBPosterImage> backdropFallbackPoster(const TMDBTVShow& show);

struct TMDBTVShowEpisode {
  std::int64_t id = 0;
  std::string name;
  std::string overview;
  // Absent when TMDB gives no date, in which case released() returns false.
  std::optional<Date> airDate;
  std::int64_t episodeNumber = 0;
  std::int64_t seasonNumber = 0;
  std::optional<TMDBStillImage> stillImage;
  std::optional<std::int64_t> runtime;  // minutes

  TMDBTVShowEpisode() = default;
  explicit TMDBTVShowEpisode(const baseworks::JSONDictionary& json);

  std::string identifier() const { return std::to_string(id); }
  // Aired before now (by the device context's clock).
  bool released() const;
  // "3. Pilot", or "3" without a name.
  std::string numberAndName() const;
  TMDBTVShowEpisode merge(const TMDBTVShowEpisode& other) const;
  // Equality by id only; name, numbers and all other fields are ignored.
  bool operator==(const TMDBTVShowEpisode& other) const { return id == other.id; }
};

struct TMDBTVShowSeason {
  std::int64_t id = 0;
  std::optional<std::string> overview;
  std::optional<Date> airDate;  // absent for a season not yet announced with a date
  std::int64_t seasonNumber = 0;
  // Kept in TMDB's order when read from JSON; merge sorts them by episodeNumber.
  std::vector<TMDBTVShowEpisode> episodes;
  std::optional<TMDBPosterImage> poster;
  bool recognized = false;

  TMDBTVShowSeason() = default;
  // "air_date" null, "" or missing reads as absent; other text that is not a calendar day throws.
  explicit TMDBTVShowSeason(const baseworks::JSONDictionary& json);

  std::string identifier() const { return std::to_string(id); }
  // "Season 2", through the app's localisation tables.
  std::string title() const;
  // Episodes of both, merged by id, sorted by episode number.
  TMDBTVShowSeason merge(const TMDBTVShowSeason& other) const;
  // Equality by id only, like the show and episode types.
  bool operator==(const TMDBTVShowSeason& other) const { return id == other.id; }
};

// Equality compares the ids of all three records. std::hash instead uses uniqueIdentifier, which
// is built from the show id and the season and episode numbers.
struct TMDBTVShowEpisodeCanvas {
  TMDBTVShow tvShow;
  TMDBTVShowSeason season;
  TMDBTVShowEpisode episode;

  // Shifts the show id left 16 bits and the season number left 8 bits, with the episode number in
  // the low bits.
  static std::int64_t uniqueIdentifier(std::int64_t tvShowID, std::int64_t seasonNumber, std::int64_t episodeNumber);
  std::int64_t uniqueIdentifier() const;
  std::string canvasTitle() const;       // "S1 • E2 - Pilot"
  std::string shortCanvasTitle() const;  // "S1 • E2"
  std::string stringRepresentation() const;  // "S01E02"
  bool operator==(const TMDBTVShowEpisodeCanvas& o) const {
    return tvShow.id == o.tvShow.id && season.id == o.season.id && episode.id == o.episode.id;
  }
};

// A cached lookup: a record, or a remembered miss.
template <class T>
class TMDBModelRequestResult {
 public:
  // Thrown by the decoder below when "rawValue" is neither "model" nor "empty"; the message quotes
  // the text it found.
  struct CodingError : std::runtime_error {
    enum class Kind { unrecognizedValue };
    explicit CodingError(const std::string& raw)
        : std::runtime_error("unrecognized TMDBModelRequestResult value \"" + raw + "\""), kind(Kind::unrecognizedValue) {}
    Kind kind;
  };

  // The constructors are private, so results are made only through model and empty.
  static TMDBModelRequestResult model(T value) { return TMDBModelRequestResult(std::move(value)); }
  static TMDBModelRequestResult empty() { return TMDBModelRequestResult(); }

  const std::optional<T>& value() const { return value_; }
  // Tag written to JSON as "rawValue" and matched by the decoder.
  std::string rawValue() const { return value_ ? "model" : "empty"; }
  // Two results are equal when both are misses or both hold equal models.
  bool operator==(const TMDBModelRequestResult&) const = default;

 private:
  TMDBModelRequestResult() = default;
  explicit TMDBModelRequestResult(T value) : value_(std::move(value)) {}
  std::optional<T> value_;
};

template <class T>
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBModelRequestResult<T>& r) {
  boost::json::object o{{"rawValue", r.rawValue()}};
  // The "model" key is written only for a found result.
  if (r.value()) o["model"] = boost::json::value_from(*r.value());
  v = std::move(o);
}
template <class T>
TMDBModelRequestResult<T> tag_invoke(boost::json::value_to_tag<TMDBModelRequestResult<T>>, const boost::json::value& v) {
  // as_object throws when the value is not a JSON object.
  const auto& o = v.as_object();
  auto raw = baseworks::take<std::string>(o, "rawValue");
  if (raw == "empty") return TMDBModelRequestResult<T>::empty();
  if (raw == "model") return TMDBModelRequestResult<T>::model(baseworks::take<T>(o, "model"));
  // Any other tag throws CodingError rather than being read as a miss.
  throw typename TMDBModelRequestResult<T>::CodingError(raw);
}

// A value stored under a key the app chooses (a query, an id, "id/season").
template <class T>
struct TMDBCacheEntry {
  std::string key;
  T value;
  // The entry is identified by its key, not by anything inside value.
  std::string identifier() const { return key; }
};

// Show and season stores wrap their values in TMDBModelRequestResult so that a miss can be cached,
// while the movie stores hold movies directly. tvShowsStorage and tvShowsSearchStorage share a
// type but are separate stores, as are the two season stores.
struct TMDBCache {
  static baseworks::ObjectStorage<TMDBMovie>& moviesStorage();
  static baseworks::ObjectStorage<TMDBCacheEntry<std::vector<TMDBMovie>>>& moviesCollectionStorage();
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBMovieSearchResult>>>& movieSearchStorage();
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShow>>>& tvShowsStorage();
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShowSeason>>>& tvShowsSeasonStorage();
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShow>>>& tvShowsSearchStorage();
  static baseworks::ObjectStorage<TMDBCacheEntry<TMDBModelRequestResult<TMDBTVShowSeason>>>& tvShowSeasonsSearchStorage();
  // The seven stores above, in that order.
  static std::vector<baseworks::CacheDumpable*> allCaches();
};

class TMDBAPITVShowDetailsRequest final : public TMDBAPINetworkGetRequest,
                                          public TMDBAPILocalizable<TMDBAPITVShowDetailsRequest>,
                                          public TMDBAPIDetailsResponse<TMDBTVShow> {
 public:
  // Each value's append_to_response name comes from the table in tv_show.cpp.
  enum class AdditionalInformation { videos, credits, keywords, images, contentRatings, externalIDs };

  TMDBAPITVShowDetailsRequest(std::int64_t tvShowId, std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                              const std::set<AdditionalInformation>& append = {});

  std::int64_t tvShowId() const { return tvShowId_; }
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  // E.g. id 1399 gives "tv/1399".
  std::string urlPath() const override { return "tv/" + std::to_string(tvShowId_); }
  bool readsErrorAnswers() const override { return true; }

 private:
  std::int64_t tvShowId_;
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
};

// Conversions between AdditionalInformation and its TMDB name, both driven by the same table.
std::string_view rawValue(TMDBAPITVShowDetailsRequest::AdditionalInformation info);
std::optional<TMDBAPITVShowDetailsRequest::AdditionalInformation> enumFromRawValue(
    std::string_view raw, std::type_identity<TMDBAPITVShowDetailsRequest::AdditionalInformation>);

class TMDBAPITVShowSeasonDetailsRequest final : public TMDBAPINetworkGetRequest,
                                                public TMDBAPIDetailsResponse<TMDBTVShowSeason> {
 public:
  // With a language "pt-BR": "language" pt-BR and "include_image_language" pt; without: "en" images only.
  TMDBAPITVShowSeasonDetailsRequest(TMDBTVShow tvShow, std::int64_t seasonNumber, std::optional<std::string> language,
                                    std::shared_ptr<const TMDBAPIKeyProvider> authProvider);

  const TMDBTVShow& tvShow() const { return tvShow_; }
  std::int64_t seasonNumber() const { return seasonNumber_; }
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  // E.g. show id 1399 and season 2 give "tv/1399/season/2".
  std::string urlPath() const override {
    return "tv/" + std::to_string(tvShow_.id) + "/season/" + std::to_string(seasonNumber_);
  }
  // Season answers are cached for 86400 seconds, which is one day.
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(86400); }
  bool readsErrorAnswers() const override { return true; }

 private:
  // A copy of the whole show is kept, not only its id.
  TMDBTVShow tvShow_;
  std::int64_t seasonNumber_;
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
};

// boost::json's value_from and value_to find these overloads by argument-dependent lookup in
// namespace vantry.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBTVShow& s);
TMDBTVShow tag_invoke(boost::json::value_to_tag<TMDBTVShow>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBTVShowSeason& s);
TMDBTVShowSeason tag_invoke(boost::json::value_to_tag<TMDBTVShowSeason>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBTVShowEpisode& e);
TMDBTVShowEpisode tag_invoke(boost::json::value_to_tag<TMDBTVShowEpisode>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBTVShowEpisodeCanvas& c);
TMDBTVShowEpisodeCanvas tag_invoke(boost::json::value_to_tag<TMDBTVShowEpisodeCanvas>, const boost::json::value& v);

}  // namespace vantry

template <>
struct std::hash<vantry::TMDBTVShow> {
  // Hashes the id alone, consistent with operator==.
  std::size_t operator()(const vantry::TMDBTVShow& s) const noexcept { return std::hash<std::int64_t>{}(s.id); }
};
template <>
struct std::hash<vantry::TMDBTVShowEpisodeCanvas> {
  // Hashes the packed uniqueIdentifier of show id, season number and episode number.
  std::size_t operator()(const vantry::TMDBTVShowEpisodeCanvas& c) const noexcept {
    return std::hash<std::int64_t>{}(c.uniqueIdentifier());
  }
};
