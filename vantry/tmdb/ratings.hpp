#pragma once
// The small records that hang off a title: the US age rating, release-date entries, videos,
// cast, people, keywords and genres.

#include "baseworks/json.hpp"
#include "vantry/foundation/date.hpp"
#include "vantry/tmdb/images.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vantry {

// Declaration order is the table order; sets and maps of ratings use it. The age ordering, where
// G and TV-G (or PG and TV-PG) are neither smaller, is certificationLess(): it is not a strict weak
// order, so it is kept out of operator<.
enum class TMDBUSCertification { NR, G, PG, PG13, R, NC17, TVY, TVY7, TVG, TVPG, TV14, TVMA };

std::string_view rawValue(TMDBUSCertification certification);
std::optional<TMDBUSCertification> enumFromRawValue(std::string_view raw, std::type_identity<TMDBUSCertification>);
int order(TMDBUSCertification certification);
bool isFamilyFriendly(TMDBUSCertification certification);
// The explanation for the user, through the app's localisation tables.
std::string description(TMDBUSCertification certification);
bool certificationLess(TMDBUSCertification a, TMDBUSCertification b);

struct TMDBUSCertifications {
  static const std::vector<TMDBUSCertification>& allCases();
  static const std::vector<TMDBUSCertification>& allMovieRatings();
  static const std::vector<TMDBUSCertification>& allTVRatings();
  static const std::vector<TMDBUSCertification>& allRatings();
};

enum class TMDBAPIGenre {
  action = 28,
  adventure = 12,
  animation = 16,
  comedy = 35,
  crime = 80,
  documentary = 99,
  drama = 18,
  family = 10751,
  fantasy = 14,
  history = 36,
  horror = 27,
  music = 10402,
  mystery = 9648,
  romance = 10749,
  scienceFiction = 878,
  tvMovie = 10770,
  thriller = 53,
  war = 10752,
  western = 37,
};

int rawValue(TMDBAPIGenre genre);
std::optional<TMDBAPIGenre> genreFromRawValue(std::int64_t id);
std::string_view englishName(TMDBAPIGenre genre);
// The English name through the app's localisation tables.
std::string description(TMDBAPIGenre genre);
struct TMDBAPIGenres {
  static const std::vector<TMDBAPIGenre>& allCases();
};
// The localized names joined with ", ".
std::string prettyPrint(const std::vector<TMDBAPIGenre>& genres);

struct TMDBContentReleaseDate {
  std::string local;  // ISO 3166-1 country code
  TMDBUSCertification certification;

  TMDBContentReleaseDate(std::string local, TMDBUSCertification certification)
      : local(std::move(local)), certification(certification) {}
  // The last known rating among "release_dates"; throws when there is none.
  explicit TMDBContentReleaseDate(const baseworks::JSONDictionary& json);
  bool operator==(const TMDBContentReleaseDate&) const = default;
};

struct TMDBVideo {
  enum class ContentType { teaser, trailer, clip, featurette, behindTheScenes };
  enum class Site { youtube };

  std::string id;
  std::string key;  // the video's id on its site
  std::string name;
  Site site = Site::youtube;
  double size = 0;  // vertical resolution
  ContentType type = ContentType::clip;
  std::optional<Date> publicashionDate;

  TMDBVideo(std::string id, std::string key, std::string name, Site site, double size, ContentType type,
            std::optional<Date> publicationDate);
  // Videos of another site or of an unknown type throw, so lists drop them.
  explicit TMDBVideo(const baseworks::JSONDictionary& json);

  bool isHighDef() const { return size >= 720; }
  // The video's thumbnail as a poster.
  std::optional<TMDBPosterImage> poster() const;
  bool operator==(const TMDBVideo&) const = default;
};

std::string_view rawValue(TMDBVideo::ContentType type);
std::string_view rawValue(TMDBVideo::Site site);
std::optional<TMDBVideo::ContentType> enumFromRawValue(std::string_view raw, std::type_identity<TMDBVideo::ContentType>);
std::optional<TMDBVideo::Site> enumFromRawValue(std::string_view raw, std::type_identity<TMDBVideo::Site>);

std::optional<TMDBVideo> playableTrailer(const std::vector<TMDBVideo>& videos);
std::optional<TMDBVideo> playableTeaser(const std::vector<TMDBVideo>& videos);
std::optional<TMDBVideo> playableTrailerOrTeaser(const std::vector<TMDBVideo>& videos);

struct TMDBPerson {
  using SizeType = TMDBFacePosterImageSize;
  std::int64_t id = 0;
  std::string name;
  std::string posterPath;  // the profile image path

  TMDBPerson(std::int64_t id, std::string name, std::string posterPath)
      : id(id), name(std::move(name)), posterPath(std::move(posterPath)) {}
  explicit TMDBPerson(const baseworks::JSONDictionary& json);
  std::optional<std::string> imageURLForSize(TMDBFacePosterImageSize size) const {
    return imageURLForPathAndSize(posterPath, size);
  }
  bool operator==(const TMDBPerson&) const = default;
};

struct TMDBContentCastMember {
  TMDBPerson person;
  std::int64_t order = 0;  // billing position from 0

  TMDBContentCastMember(TMDBPerson person, std::int64_t order) : person(std::move(person)), order(order) {}
  explicit TMDBContentCastMember(const baseworks::JSONDictionary& json);
  bool operator==(const TMDBContentCastMember&) const = default;
};

struct TMDBContentCreditDetails {
  std::vector<TMDBContentCastMember> cast;

  explicit TMDBContentCreditDetails(std::vector<TMDBContentCastMember> cast) : cast(std::move(cast)) {}
  explicit TMDBContentCreditDetails(const baseworks::JSONDictionary& json);
  bool operator==(const TMDBContentCreditDetails&) const = default;
};

struct TMDBContentKeyword {
  std::int64_t id = 0;
  std::string name;

  TMDBContentKeyword(std::int64_t id, std::string name) : id(id), name(std::move(name)) {}
  explicit TMDBContentKeyword(const baseworks::JSONDictionary& json);
  bool operator==(const TMDBContentKeyword&) const = default;
};

struct TMDBContentGenre {
  std::string id;  // the decimal genre id
  std::string name;

  TMDBContentGenre(std::string id, std::string name) : id(std::move(id)), name(std::move(name)) {}
  explicit TMDBContentGenre(const baseworks::JSONDictionary& json);
  std::optional<TMDBAPIGenre> genre() const;
  bool operator==(const TMDBContentGenre&) const = default;
};
// The names joined with ", ".
std::string prettyPrint(const std::vector<TMDBContentGenre>& genres);

// Encoded forms.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBUSCertification c);
TMDBUSCertification tag_invoke(boost::json::value_to_tag<TMDBUSCertification>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBAPIGenre g);
TMDBAPIGenre tag_invoke(boost::json::value_to_tag<TMDBAPIGenre>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentReleaseDate& r);
TMDBContentReleaseDate tag_invoke(boost::json::value_to_tag<TMDBContentReleaseDate>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBVideo& video);
TMDBVideo tag_invoke(boost::json::value_to_tag<TMDBVideo>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBPerson& p);
TMDBPerson tag_invoke(boost::json::value_to_tag<TMDBPerson>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentCastMember& m);
TMDBContentCastMember tag_invoke(boost::json::value_to_tag<TMDBContentCastMember>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentCreditDetails& c);
TMDBContentCreditDetails tag_invoke(boost::json::value_to_tag<TMDBContentCreditDetails>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentKeyword& k);
TMDBContentKeyword tag_invoke(boost::json::value_to_tag<TMDBContentKeyword>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBContentGenre& g);
TMDBContentGenre tag_invoke(boost::json::value_to_tag<TMDBContentGenre>, const boost::json::value& v);

// Dates in encoded forms: seconds since 1970 as a number.
void putDate(boost::json::object& o, std::string_view key, const std::optional<Date>& date);
std::optional<Date> takeDate(const boost::json::object& o, std::string_view key);
Date takeRequiredDate(const boost::json::object& o, std::string_view key);

}  // namespace vantry
