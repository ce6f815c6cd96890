/*
 * Declares the values and requests for OpenSubtitles search, the language list and downloads.
 * OpenSubtitlesFetchInfo says what to search for and can be hashed for use as a key. Each request
 * class pairs a path and its parameters or body with the response type its answer is built into
 * through ObjectConstructibleResponse. All requests take an auth provider, and the download
 * request narrows it to an authenticated one.
 */
#pragma once
// Subtitle search by TMDB ids, the language list and download links.

#include "vantry/opensubtitles/request_base.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantry {

// What to search for: a film, or an episode of a series, by TMDB ids.
class OpenSubtitlesFetchInfo {
 public:
  struct Movie {
    // TMDB film id, sent as tmdb_id.
    std::int64_t id;
    bool operator==(const Movie&) const = default;
  };
  struct Episode {
    std::int64_t episodeNumber;
    std::int64_t seasonNumber;
    // TMDB id of the series, sent as parent_tmdb_id.
    std::int64_t showID;
    bool operator==(const Episode&) const = default;
  };

  static OpenSubtitlesFetchInfo movie(std::int64_t id) { return OpenSubtitlesFetchInfo(Movie{id}); }
  // Arguments run episode, then season, then show id; swapping them still compiles because all
  // three are int64.
  static OpenSubtitlesFetchInfo episode(std::int64_t episodeNumber, std::int64_t seasonNumber, std::int64_t showID) {
    return OpenSubtitlesFetchInfo(Episode{episodeNumber, seasonNumber, showID});
  }

  const std::variant<Movie, Episode>& value() const { return value_; }
  // Values are equal only when both hold the same kind with equal ids, and equal values give equal
  // hash() results.
  bool operator==(const OpenSubtitlesFetchInfo&) const = default;
  std::size_t hash() const;

 private:
  // Private, so values come only from movie() and episode().
  explicit OpenSubtitlesFetchInfo(std::variant<Movie, Episode> v) : value_(v) {}
  std::variant<Movie, Episode> value_;
};

struct OpenSubtitlesSubtitle {
  std::string subtitleID;
  std::string language;
  // Taken from the first entry of "files"; any further files are ignored.
  std::int64_t fileID;
  std::string fileName;
  std::int64_t downloadCount;

  // Any missing or mistyped value, or an empty "files", fails the hit.
  explicit OpenSubtitlesSubtitle(const baseworks::JSONDictionary& json);
  bool operator==(const OpenSubtitlesSubtitle&) const = default;
};

struct OpenSubtitlesLanguage {
  std::string language;
  std::string languageCode;
  // Both "language_name" and "language_code" are required.
  explicit OpenSubtitlesLanguage(const baseworks::JSONDictionary& json);
  bool operator==(const OpenSubtitlesLanguage&) const = default;
};

// "data" is a required list; elements that fail are dropped.
struct OpenSubtitlesFetchSubtitlesResponse {
  std::vector<OpenSubtitlesSubtitle> subtitles;
  explicit OpenSubtitlesFetchSubtitlesResponse(const baseworks::JSONDictionary& json);
};

struct OpenSubtitlesFetchLanguagesResponse {
  std::vector<OpenSubtitlesLanguage> languages;
  explicit OpenSubtitlesFetchLanguagesResponse(const baseworks::JSONDictionary& json);
};

struct OpenSubtitlesDownloadSubtitleResponse {
  std::string fileName;
  std::string downloadLink;  // an absolute http or https address
  // Read from the answer's "remaining".
  std::int64_t requestsRemaining;
  std::string message;
  explicit OpenSubtitlesDownloadSubtitleResponse(const baseworks::JSONDictionary& json);
};

class OpenSubtitlesFetchSubtitlesRequest final
    : public OpenSubtitlesAPINetworkGetRequest,
      public netlace::ObjectConstructibleResponse<OpenSubtitlesFetchSubtitlesResponse> {
 public:
  // A nullopt languages sends no language filter; trustedSubtitlesOnly adds trusted_sources=only.
  OpenSubtitlesFetchSubtitlesRequest(OpenSubtitlesFetchInfo info, std::optional<std::vector<std::string>> languages,
                                     bool trustedSubtitlesOnly,
                                     std::shared_ptr<const OpenSubtitlesAPIAuthProvider> authProvider);

  const OpenSubtitlesFetchInfo& info() const { return info_; }
  const std::optional<std::vector<std::string>>& languages() const { return languages_; }
  bool trustedSubtitlesOnly() const { return trustedSubtitlesOnly_; }

  std::string urlPath() const override { return "subtitles"; }
  netlace::Parameters urlParameters() const override;

 private:
  OpenSubtitlesFetchInfo info_;
  std::optional<std::vector<std::string>> languages_;
  bool trustedSubtitlesOnly_;
};

// Sends no parameters: the whole language list is fetched with whatever provider is given.
class OpenSubtitlesFetchLanguagesRequest final
    : public OpenSubtitlesAPINetworkGetRequest,
      public netlace::ObjectConstructibleResponse<OpenSubtitlesFetchLanguagesResponse> {
 public:
  using OpenSubtitlesAPINetworkGetRequest::OpenSubtitlesAPINetworkGetRequest;
  std::string urlPath() const override { return "infos/languages"; }
};

// Needs a logged-in user, so it always sends "Authorization".
class OpenSubtitlesDownloadSubtitleRequest final
    : public OpenSubtitlesAPINetworkRequest,
      public netlace::ObjectConstructibleResponse<OpenSubtitlesDownloadSubtitleResponse> {
 public:
  // The parameter type is what guarantees the token, because only authenticated providers are
  // accepted here.
  OpenSubtitlesDownloadSubtitleRequest(std::int64_t fileID,
                                       std::shared_ptr<const OpenSubtitlesAPIAuthenticatedAuthProvider> authProvider);

  std::int64_t fileID() const { return fileID_; }

  std::string urlPath() const override { return "download"; }
  // Returns the stored method, which the constructor sets to POST.
  netlace::NetworkMethod method() const override { return method_; }
  // The body is the JSON object {"file_id": fileID}.
  netlace::NetworkRequestBody body() const override;

 private:
  std::int64_t fileID_;
  netlace::NetworkMethod method_;
};

}  // namespace vantry

template <>
struct std::hash<vantry::OpenSubtitlesFetchInfo> {
  // Delegates to hash() so the type can key std::unordered_map and similar containers.
  std::size_t operator()(const vantry::OpenSubtitlesFetchInfo& info) const noexcept { return info.hash(); }
};
