#pragma once
// What Trakt answers: film items reduced to their TMDB ids, and rating summaries.

#include "baseworks/json.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vantry {

enum class TraktAPIContent { movies, shows };
std::string_view rawValue(TraktAPIContent content);
std::optional<TraktAPIContent> enumFromRawValue(std::string_view raw, std::type_identity<TraktAPIContent>);

struct TraktAPIMediaResponseItem {
  struct Movie {
    std::int64_t tmdbID;
    bool operator==(const Movie&) const = default;
  };
  // Only films are read; any other kind of item fails construction and is dropped from lists.
  using Media = std::variant<Movie>;

  Media media;

  explicit TraktAPIMediaResponseItem(Media media) : media(media) {}
  // "movie" → "ids" → "tmdb", each required; a bare film object (no "movie", no "type") is its own
  // "movie".
  explicit TraktAPIMediaResponseItem(const baseworks::JSONDictionary& json);

  // The film's TMDB id (every item is a film today).
  std::int64_t tmdbMovieID() const { return std::get<Movie>(media).tmdbID; }
  bool operator==(const TraktAPIMediaResponseItem&) const = default;
};

// Never fails: every field is filled only when the answer holds it.
struct TraktAPIContentRatingsResponse {
  std::optional<std::int64_t> metascore;
  std::optional<double> imdbRating;
  std::optional<std::int64_t> imdbVotes;
  std::optional<double> rottenTomatoes;
  std::optional<double> rottenTomatoesUserRating;
  std::optional<double> traktRating;
  std::optional<std::int64_t> traktVotes;

  TraktAPIContentRatingsResponse() = default;
  explicit TraktAPIContentRatingsResponse(const baseworks::JSONDictionary& json);
  bool operator==(const TraktAPIContentRatingsResponse&) const = default;
};

}  // namespace vantry
