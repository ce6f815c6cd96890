#pragma once
// Film records, built from both the short list form (search, discovery, lists) and the full
// details form with its appended extras, with their encoded forms and merge rules.

#include "baseworks/json.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/tmdb/images.hpp"
#include "vantry/tmdb/ratings.hpp"
#include "vantry/tmdb/request_base.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantry {

struct TMDBMovie;

struct TMDBCollection {
  std::int64_t id = 0;
  std::string name;
  std::optional<TMDBPosterImage> poster;
  std::optional<TMDBBackdropImage> backdrop;

  TMDBCollection() = default;
  explicit TMDBCollection(const baseworks::JSONDictionary& json);
  // Collections are the same collection when their ids are.
  bool operator==(const TMDBCollection& other) const { return id == other.id; }
};

// The genre list of a comma-separated id text: known ids only, in order.
std::vector<TMDBAPIGenre> genresFromString(const std::string& genresString);

// The details-only extras of a film.
struct TMDBMovieMoreDetails {
  std::string genresString;  // genre ids joined by ","
  std::vector<TMDBContentKeyword> keywords;
  std::vector<std::int64_t> companies;
  double runTime = 0;  // minutes
  std::optional<TMDBContentCreditDetails> credits;
  std::optional<TMDBCollection> collection;
  std::optional<TMDBUSCertification> certification;
  std::vector<TMDBVideo> videos;
  std::optional<TMDBLogo> logo;
  std::optional<std::vector<TMDBMovie>> recommendations;
  std::string originCountry;
  double popularity = 0;

  TMDBMovieMoreDetails();
  // Throws when a details field is missing, or when "credits" or "belongs_to_collection" is malformed.
  explicit TMDBMovieMoreDetails(const baseworks::JSONDictionary& json);
  TMDBMovieMoreDetails(const TMDBMovieMoreDetails&);
  TMDBMovieMoreDetails(TMDBMovieMoreDetails&&) noexcept;
  TMDBMovieMoreDetails& operator=(const TMDBMovieMoreDetails&);
  TMDBMovieMoreDetails& operator=(TMDBMovieMoreDetails&&) noexcept;
  ~TMDBMovieMoreDetails();

  std::vector<TMDBAPIGenre> genres() const { return genresFromString(genresString); }
  // The receiver's values win; absent, empty or (run time, popularity) non-positive ones are filled.
  TMDBMovieMoreDetails merge(const std::optional<TMDBMovieMoreDetails>& other) const;
  bool operator==(const TMDBMovieMoreDetails& other) const;
};

struct TMDBMovie {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> originalTitle;  // absent when equal to the title
  std::optional<std::string> imdbID;
  bool adult = false;
  std::string overview;
  std::string language;  // original language code
  std::optional<Date> releaseDate;
  std::optional<std::int64_t> voteCount;
  std::optional<double> voteAverage;
  std::optional<TMDBPosterImage> poster;
  std::optional<TMDBBackdropImage> backdrop;
  std::optional<TMDBMovieMoreDetails> moreDetails;
  bool recognized = false;  // true for every record read from TMDB

  TMDBMovie() = default;
  explicit TMDBMovie(const baseworks::JSONDictionary& json);

  std::string identifier() const { return std::to_string(id); }
  // Identity, title, adult flag and language stay the receiver's; other gaps are filled from other.
  TMDBMovie merge(const TMDBMovie& other) const;
  bool operator==(const TMDBMovie& other) const { return id == other.id; }
};

std::optional<TMDBPosterImage> backdropFallbackPoster(const TMDBMovie& movie);

struct TMDBMovieSearchResult {
  std::int64_t id = 0;
  explicit TMDBMovieSearchResult(std::int64_t id) : id(id) {}
  explicit TMDBMovieSearchResult(const baseworks::JSONDictionary& json);
  std::string identifier() const { return std::to_string(id); }
  bool operator==(const TMDBMovieSearchResult&) const = default;
};

class TMDBAPIMovieMoreDetailsRequest final : public TMDBAPINetworkGetRequest,
                                             public TMDBAPILocalizable<TMDBAPIMovieMoreDetailsRequest>,
                                             public TMDBAPIDetailsResponse<TMDBMovie> {
 public:
  enum class AdditionalInformation { images, videos, credits, keywords, certification, releaseDates, recommendations };

  TMDBAPIMovieMoreDetailsRequest(std::int64_t movieId, std::shared_ptr<const TMDBAPIKeyProvider> authProvider,
                                 const std::set<AdditionalInformation>& append = {});

  std::int64_t movieId() const { return movieId_; }
  const TMDBAPIAuthenticatedParameters& authenticatedParameters() const override { return authenticatedParameters_; }
  std::string urlPath() const override { return "movie/" + std::to_string(movieId_); }
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(604800); }
  bool readsErrorAnswers() const override { return true; }

 private:
  std::int64_t movieId_;
  TMDBAPIAuthenticatedParameters authenticatedParameters_;
};

std::string_view rawValue(TMDBAPIMovieMoreDetailsRequest::AdditionalInformation info);
std::optional<TMDBAPIMovieMoreDetailsRequest::AdditionalInformation> enumFromRawValue(
    std::string_view raw, std::type_identity<TMDBAPIMovieMoreDetailsRequest::AdditionalInformation>);

// The raw texts of a set joined with ",", in the set's order.
template <class E>
std::string joinedRawValues(const std::set<E>& values) {
  std::string out;
  for (const auto& v : values) {
    if (!out.empty()) out += ",";
    out += rawValue(v);
  }
  return out;
}

// Merge helpers shared by the title records: the receiver wins unless its value is a gap.
namespace tmdb_merge {
template <class T>
std::optional<T> filled(const std::optional<T>& mine, const std::optional<T>& other) {
  return mine ? mine : other;
}
inline std::string filled(const std::string& mine, const std::string& other) { return mine.empty() ? other : mine; }
inline std::optional<std::string> filled(const std::optional<std::string>& mine, const std::optional<std::string>& other) {
  return (mine && !mine->empty()) ? mine : other;
}
template <class T>
std::vector<T> filled(const std::vector<T>& mine, const std::vector<T>& other) {
  return mine.empty() ? other : mine;
}
template <class T>
std::optional<std::vector<T>> filled(const std::optional<std::vector<T>>& mine, const std::optional<std::vector<T>>& other) {
  return (mine && !mine->empty()) ? mine : other;
}
}  // namespace tmdb_merge

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBCollection& c);
TMDBCollection tag_invoke(boost::json::value_to_tag<TMDBCollection>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBMovieMoreDetails& d);
TMDBMovieMoreDetails tag_invoke(boost::json::value_to_tag<TMDBMovieMoreDetails>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBMovie& m);
TMDBMovie tag_invoke(boost::json::value_to_tag<TMDBMovie>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBMovieSearchResult& r);
TMDBMovieSearchResult tag_invoke(boost::json::value_to_tag<TMDBMovieSearchResult>, const boost::json::value& v);

}  // namespace vantry

template <>
struct std::hash<vantry::TMDBMovie> {
  std::size_t operator()(const vantry::TMDBMovie& m) const noexcept { return std::hash<std::int64_t>{}(m.id); }
};
template <>
struct std::hash<vantry::TMDBCollection> {
  std::size_t operator()(const vantry::TMDBCollection& c) const noexcept { return std::hash<std::int64_t>{}(c.id); }
};
