#include "vantry/trakt/content.hpp"

namespace vantry {

std::string_view rawValue(TraktAPIContent content) {
  switch (content) {
    case TraktAPIContent::movies: return "movies";
    case TraktAPIContent::shows: return "shows";
  }
  return "movies";
}

std::optional<TraktAPIContent> enumFromRawValue(std::string_view raw, std::type_identity<TraktAPIContent>) {
  if (raw == "movies") return TraktAPIContent::movies;
  if (raw == "shows") return TraktAPIContent::shows;
  return std::nullopt;
}

namespace {

TraktAPIMediaResponseItem::Media readMedia(const baseworks::JSONDictionary& json) {
  using baseworks::required;
  // Some film listings ("movies/popular") send the bare film object, with no "movie" wrapper and
  // no item "type"; list items of other kinds carry a "type" and are still refused.
  const bool bareFilm = !baseworks::find(json, "movie") && !baseworks::find(json, "type") &&
                        baseworks::dictionary(json, "ids");
  const auto& movie = bareFilm ? json : required(baseworks::dictionary(json, "movie"), "movie");
  const auto& ids = required(baseworks::dictionary(movie, "ids"), "ids");
  return TraktAPIMediaResponseItem::Movie{required(baseworks::integer(ids, "tmdb"), "tmdb")};
}

std::optional<double> asDouble(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

}  // namespace

TraktAPIMediaResponseItem::TraktAPIMediaResponseItem(const baseworks::JSONDictionary& json) : media(readMedia(json)) {}

TraktAPIContentRatingsResponse::TraktAPIContentRatingsResponse(const baseworks::JSONDictionary& json) {
  if (const auto* d = baseworks::dictionary(json, "metascore")) metascore = baseworks::integer(*d, "rating");
  if (const auto* d = baseworks::dictionary(json, "imdb")) {
    imdbRating = baseworks::number(*d, "rating");
    imdbVotes = baseworks::integer(*d, "votes");
  }
  if (const auto* d = baseworks::dictionary(json, "rotten_tomatoes")) {
    rottenTomatoes = asDouble(baseworks::integer(*d, "rating"));
    rottenTomatoesUserRating = asDouble(baseworks::integer(*d, "user_rating"));
  }
  if (const auto* d = baseworks::dictionary(json, "trakt")) {
    traktRating = baseworks::number(*d, "rating");
    traktVotes = baseworks::integer(*d, "votes");
  } else {
    // The plain ratings answer (without every source) is Trakt's own: rating, votes, distribution.
    traktRating = baseworks::number(json, "rating");
    traktVotes = baseworks::integer(json, "votes");
  }
}

}  // namespace vantry
