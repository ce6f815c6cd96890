/*
 * Turns OpenSubtitles answers into typed values and builds the query or body of each request. A
 * search hit keeps only the first file of its subtitle, list answers read their items from a
 * required "data" array, and a download answer is accepted only with a usable web link. The search
 * query is built from the fetch info, the trusted-only flag and the language codes, and fetch info
 * hashes by its kind and ids.
 */
#include "vantry/opensubtitles/subtitles.hpp"

#include "baseworks/collections.hpp"
#include "baseworks/construct.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace vantry {

using baseworks::required;

namespace {

// Mixes one value into the seed; the result depends on call order, so callers must combine fields
// in a fixed sequence.
void combine(std::size_t& seed, std::int64_t v) {
  seed ^= std::hash<std::int64_t>{}(v) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

template <class T>
std::vector<T> dataModels(const baseworks::JSONDictionary& json) {
  // A missing or non-array "data" throws; each element goes through T's JSON constructor via
  // baseworks::models.
  return baseworks::models<T>(required(baseworks::array(json, "data"), "data"));
}

}  // namespace

std::size_t OpenSubtitlesFetchInfo::hash() const {
  // Starting from the variant index (0 for a film, 1 for an episode) keeps the two kinds apart
  // before any id is mixed in.
  std::size_t seed = value_.index();
  if (const auto* m = std::get_if<Movie>(&value_)) {
    combine(seed, m->id);
  } else {
    const auto& e = std::get<Episode>(value_);
    combine(seed, e.episodeNumber);
    combine(seed, e.seasonNumber);
    combine(seed, e.showID);
  }
  return seed;
}

OpenSubtitlesSubtitle::OpenSubtitlesSubtitle(const baseworks::JSONDictionary& json)
    : fileID(0), downloadCount(0) {
  const auto& attributes = required(baseworks::dictionary(json, "attributes"), "attributes");
  subtitleID = required(baseworks::string(attributes, "subtitle_id"), "subtitle_id");
  language = required(baseworks::string(attributes, "language"), "language");
  const auto& files = required(baseworks::array(attributes, "files"), "files");
  // Only the first file is read; an empty list or a first entry that is not an object is reported
  // as a missing "files[0]".
  if (files.empty()) throw baseworks::MissingKeyError("files[0]");
  const auto* first = files.front().if_object();
  if (!first) throw baseworks::MissingKeyError("files[0]");
  fileID = required(baseworks::strictInteger(*first, "file_id"), "file_id");
  fileName = required(baseworks::string(*first, "file_name"), "file_name");
  downloadCount = required(baseworks::integer(attributes, "download_count"), "download_count");
}

OpenSubtitlesLanguage::OpenSubtitlesLanguage(const baseworks::JSONDictionary& json)
    : language(required(baseworks::string(json, "language_name"), "language_name")),
      languageCode(required(baseworks::string(json, "language_code"), "language_code")) {}

OpenSubtitlesFetchSubtitlesResponse::OpenSubtitlesFetchSubtitlesResponse(const baseworks::JSONDictionary& json)
    : subtitles(dataModels<OpenSubtitlesSubtitle>(json)) {}

OpenSubtitlesFetchLanguagesResponse::OpenSubtitlesFetchLanguagesResponse(const baseworks::JSONDictionary& json)
    : languages(dataModels<OpenSubtitlesLanguage>(json)) {}

OpenSubtitlesDownloadSubtitleResponse::OpenSubtitlesDownloadSubtitleResponse(const baseworks::JSONDictionary& json)
    : fileName(required(baseworks::string(json, "file_name"), "file_name")),
      downloadLink(required(baseworks::string(json, "link"), "link")),
      requestsRemaining(required(baseworks::integer(json, "remaining"), "remaining")),
      message(required(baseworks::string(json, "message"), "message")) {
  auto parsed = boost::urls::parse_uri(downloadLink);
  // A link that is present but is not an absolute http or https address with a host is reported as
  // a missing "link", so the whole answer fails.
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") || parsed->encoded_host().empty())
    throw baseworks::MissingKeyError("link");
}

OpenSubtitlesFetchSubtitlesRequest::OpenSubtitlesFetchSubtitlesRequest(
    OpenSubtitlesFetchInfo info, std::optional<std::vector<std::string>> languages, bool trustedSubtitlesOnly,
    std::shared_ptr<const OpenSubtitlesAPIAuthProvider> authProvider)
    : OpenSubtitlesAPINetworkGetRequest(std::move(authProvider)),
      info_(info),
      languages_(std::move(languages)),
      trustedSubtitlesOnly_(trustedSubtitlesOnly) {}

netlace::Parameters OpenSubtitlesFetchSubtitlesRequest::urlParameters() const {
  // Results come most-downloaded first.
  netlace::Parameters p{{"order_by", "download_count"}, {"order_direction", "desc"}};
  if (trustedSubtitlesOnly_) p["trusted_sources"] = "only";
  if (const auto* m = std::get_if<OpenSubtitlesFetchInfo::Movie>(&info_.value())) {
    p["tmdb_id"] = std::to_string(m->id);
  } else {
    // An episode such as episode(3, 2, 100) sends episode_number=3, season_number=2 and
    // parent_tmdb_id=100, with no tmdb_id.
    const auto& e = std::get<OpenSubtitlesFetchInfo::Episode>(info_.value());
    p["episode_number"] = std::to_string(e.episodeNumber);
    p["season_number"] = std::to_string(e.seasonNumber);
    p["parent_tmdb_id"] = std::to_string(e.showID);
  }
  // Codes are joined with commas in the order sortedAlphabetically returns, so the same set in any
  // order gives the same query; an engaged but empty vector still sends an empty "languages".
  if (languages_) {
    std::string joined;
    for (const auto& code : baseworks::sortedAlphabetically(*languages_)) {
      if (!joined.empty()) joined += ',';
      joined += code;
    }
    p["languages"] = joined;
  }
  return p;
}

// Takes an authenticated provider, so authorizationToken() always finds a token. The method is
// stored as POST because this class derives from the plain request, not the POST one.
OpenSubtitlesDownloadSubtitleRequest::OpenSubtitlesDownloadSubtitleRequest(
    std::int64_t fileID, std::shared_ptr<const OpenSubtitlesAPIAuthenticatedAuthProvider> authProvider)
    : OpenSubtitlesAPINetworkRequest(std::move(authProvider)), fileID_(fileID), method_(netlace::NetworkMethod::POST) {}

netlace::NetworkRequestBody OpenSubtitlesDownloadSubtitleRequest::body() const {
  return netlace::NetworkRequestBody::json({{"file_id", fileID_}});
}

}  // namespace vantry
