// The OpenSubtitles REST API as the sandbox serves it: login, subtitle search, languages and
// download links (with the linked file itself).
#include "sandbox/server.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sandbox {
namespace {

namespace json = boost::json;

// Credentials that login accepts and the token it hands back; the download route compares its
// Authorization header against this same token, so a client must log in first (or already hold the
// token) to get a link.
constexpr const char* kUser = "demo";
constexpr const char* kPassword = "demo-password";
constexpr const char* kToken = "sandbox-opensubtitles-token";

// One canned search result: a film hit sets tmdbID and leaves parentTmdbID, season and episode at
// 0, an episode hit does the reverse, and both hitJSON's feature_type and the search's matching
// rely on that split.
struct Hit {
  const char* subtitleID;
  const char* language;
  int downloads;
  bool trusted;
  int fileID;
  const char* fileName;
  int tmdbID;         // the film, or 0
  int parentTmdbID;   // the series, or 0
  int season;
  int episode;
};

// The fixed catalogue, built once on the first call as a function-local static and shared by
// search and download; download takes the first hit whose fileID matches.
const std::vector<Hit>& hits() {
  static const std::vector<Hit> all = {
      {"5010001", "en", 182345, true, 7010001, "The.Matrix.1999.1080p.BluRay.x264.srt", 603, 0, 0, 0},
      {"5010002", "fr", 48211, true, 7010002, "The.Matrix.1999.FRENCH.srt", 603, 0, 0, 0},
      {"5010003", "es", 39120, false, 7010003, "Matrix.1999.Spanish.srt", 603, 0, 0, 0},
      {"5010004", "en", 9120, false, 7010004, "The.Matrix.1999.HI.srt", 603, 0, 0, 0},
      {"5020001", "en", 88120, true, 7020001, "Game.of.Thrones.S01E01.720p.srt", 0, 1399, 1, 1},
      {"5020002", "fr", 20001, false, 7020002, "Game.of.Thrones.S01E01.FRENCH.srt", 0, 1399, 1, 1},
      {"5020003", "en", 77001, true, 7020003, "Game.of.Thrones.S02E03.720p.srt", 0, 1399, 2, 3},
      {"5020004", "fr", 15002, true, 7020004, "Game.of.Thrones.S02E03.FRENCH.srt", 0, 1399, 2, 3},
  };
  return all;
}

// Shapes a hit as a search result item: feature_type is "Movie" when tmdbID is non-zero and
// "Episode" otherwise, parent_tmdb_id becomes JSON null for films, and new_download_count is a
// tenth of downloads by integer division (182345 gives 18234); the file list has one entry whose
// name also serves as release, and the remaining attributes are the same for every hit.
json::object hitJSON(const Hit& h) {
  json::object feature{{"feature_type", h.tmdbID ? "Movie" : "Episode"},
                       {"tmdb_id", h.tmdbID ? h.tmdbID : 0},
                       {"parent_tmdb_id", h.parentTmdbID ? json::value(h.parentTmdbID) : json::value(nullptr)},
                       {"season_number", h.season},
                       {"episode_number", h.episode}};
  json::object attributes{{"subtitle_id", h.subtitleID},
                          {"language", h.language},
                          {"download_count", h.downloads},
                          {"new_download_count", h.downloads / 10},
                          {"hearing_impaired", false},
                          {"fps", 23.976},
                          {"votes", 3},
                          {"ratings", 8.0},
                          {"from_trusted", h.trusted},
                          {"upload_date", "2021-04-10T12:00:00Z"},
                          {"release", h.fileName},
                          {"feature_details", feature},
                          {"files", json::array{json::object{{"file_id", h.fileID}, {"cd_number", 1}, {"file_name", h.fileName}}}}};
  return {{"id", h.subtitleID}, {"type", "subtitle"}, {"attributes", attributes}};
}

// Splits comma-separated text into a set of distinct non-empty pieces; the loop runs while start
// <= size so the piece after the last comma is read, empty pieces from ",," or a trailing comma
// are dropped and repeats collapse, so "en,,fr,en" gives {"en","fr"} and "" gives an empty set,
// which the search treats as no language filter.
std::set<std::string> splitCommas(const std::string& text) {
  std::set<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) out.insert(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// An absent parameter reads as "0", meaning not given; text std::stoi cannot parse gives -1, so a
// -1 tmdb_id or parent_tmdb_id is not positive and counts as absent, while a -1 season or episode
// matches no hit; stoi reads a leading number, so "2x" gives 2.
int intParam(const httplib::Request& req, const char* name) {
  try {
    return std::stoi(param(req, name, "0"));
  } catch (const std::exception&) {
    return -1;
  }
}

// Any non-empty Api-Key header passes without its value being compared; otherwise a 403 body is
// written and false tells the caller to return at once.
bool hasKey(const httplib::Request& req, httplib::Response& res) {
  if (!req.get_header_value("Api-Key").empty()) return true;
  sendJSON(res, R"({"message":"You cannot consume this service","status":403})", 403);
  return false;
}

// filesBase is the absolute address the download links point at, and the last route below serves
// those links.
void install(httplib::Server& server, const RouteContext& context) {
  const std::string p = context.prefix;
  const std::string filesBase = context.baseURL + "files/";

  // The body must parse as a JSON object; a missing or non-string username or password reads as ""
  // and so fails the comparison with 401.
  server.Post(p + "login", [](const httplib::Request& req, httplib::Response& res) {
    if (!hasKey(req, res)) return;
    boost::system::error_code ec;
    json::value body = json::parse(req.body, ec);
    const json::object* o = ec ? nullptr : body.if_object();
    if (!o) return sendJSON(res, R"({"message":"Invalid JSON body","status":400})", 400);
    auto text = [&](const char* key) -> std::string {
      auto it = o->find(key);
      return it != o->end() && it->value().is_string() ? std::string(it->value().get_string()) : "";
    };
    if (text("username") != kUser || text("password") != kPassword)
      return sendJSON(res, R"({"message":"Error, invalid username/password","status":401})", 401);
    json::object answer{{"user", {{"allowed_downloads", 100}, {"level", "Sub leecher"}, {"user_id", 424242}, {"vip", false}}},
                        {"base_url", "api.opensubtitles.com"},
                        {"token", kToken},
                        {"status", 200}};
    sendJSON(res, json::serialize(answer));
  });

  server.Get(p + "subtitles", [](const httplib::Request& req, httplib::Response& res) {
    if (!hasKey(req, res)) return;
    auto languages = splitCommas(param(req, "languages"));
    bool trustedOnly = param(req, "trusted_sources") == "only";
    int tmdb = intParam(req, "tmdb_id");
    int parent = intParam(req, "parent_tmdb_id");
    int season = intParam(req, "season_number");
    int episode = intParam(req, "episode_number");
    json::array data;
    std::vector<Hit> found;
    for (const auto& h : hits()) {
      // A positive tmdb_id wins: only film hits with that id match and parent, season and episode
      // are ignored; otherwise a positive parent_tmdb_id is required and a season or episode of 0
      // matches any, so parent_tmdb_id=1399&season_number=2 yields 5020003 and 5020004, and with
      // neither id nothing matches.
      bool matches = tmdb > 0 ? h.tmdbID == tmdb
                              : parent > 0 && h.parentTmdbID == parent && (season == 0 || h.season == season) &&
                                    (episode == 0 || h.episode == episode);
      if (!matches) continue;
      if (!languages.empty() && !languages.count(h.language)) continue;
      if (trustedOnly && !h.trusted) continue;
      found.push_back(h);
    }
    // Only order_by=download_count sorts; the direction is descending unless "asc", and
    // stable_sort keeps catalogue order among equal counts, which is also the order when no sort
    // is asked for.
    if (param(req, "order_by") == "download_count") {
      bool ascending = param(req, "order_direction") == "asc";
      std::stable_sort(found.begin(), found.end(), [&](const Hit& a, const Hit& b) {
        return ascending ? a.downloads < b.downloads : a.downloads > b.downloads;
      });
    }
    for (const auto& h : found) data.push_back(hitJSON(h));
    // Every result goes on one page, so total_count is the number of hits found.
    json::object answer{{"total_pages", 1}, {"total_count", data.size()}, {"per_page", 60}, {"page", 1}, {"data", data}};
    sendJSON(res, json::serialize(answer));
  });

  server.Get(p + "infos/languages", [](const httplib::Request& req, httplib::Response& res) {
    if (!hasKey(req, res)) return;
    sendJSON(res, R"json({"data":[{"language_code":"en","language_name":"English"},{"language_code":"fr","language_name":"French"},
      {"language_code":"es","language_name":"Spanish"},{"language_code":"pt-BR","language_name":"Portuguese (BR)"},
      {"language_code":"de","language_name":"German"}]})json");
  });

  // The download quota shared by every download request for the server's lifetime, captured by
  // shared_ptr and guarded by its mutex because requests may be handled on several threads; it
  // starts at 100 and nothing resets it.
  auto remaining = std::make_shared<std::pair<std::mutex, int>>();
  remaining->second = 100;
  server.Post(p + "download", [filesBase, remaining](const httplib::Request& req, httplib::Response& res) {
    if (!hasKey(req, res)) return;
    // The header must be exactly "Bearer " followed by kToken.
    if (req.get_header_value("Authorization") != std::string("Bearer ") + kToken)
      return sendJSON(res, R"({"message":"You must be logged in to download","status":401})", 401);
    boost::system::error_code ec;
    json::value body = json::parse(req.body, ec);
    const json::object* o = ec ? nullptr : body.if_object();
    const json::value* id = o ? o->if_contains("file_id") : nullptr;
    // file_id must be a JSON integer; a string or a fractional number gets 400.
    if (!id || !id->is_int64()) return sendJSON(res, R"({"message":"file_id is required","status":400})", 400);
    auto it = std::find_if(hits().begin(), hits().end(), [&](const Hit& h) { return h.fileID == id->get_int64(); });
    if (it == hits().end()) return sendJSON(res, R"({"message":"Invalid file_id","status":404})", 404);
    int left;
    {
      std::lock_guard lock(remaining->first);
      // Each accepted download lowers the count, clamped at 0, so the first gives remaining 99 and
      // requests 1, and from the hundredth on both stay at 0 and 100 while links are still
      // returned.
      left = remaining->second = std::max(0, remaining->second - 1);
    }
    // The link is filesBase, the file id and the file name joined by slashes, which is the shape
    // the files route matches.
    json::object answer{{"link", filesBase + std::to_string(it->fileID) + "/" + it->fileName},
                        {"file_name", it->fileName},
                        {"requests", 100 - left},
                        {"remaining", left},
                        {"message", "Your quota will be renewed in 23 hours and 59 minutes (2026-12-13 00:00:00 UTC) "},
                        {"reset_time", "23 hours and 59 minutes"},
                        {"reset_time_utc", "2026-12-13T00:00:00.000Z"}};
    sendJSON(res, json::serialize(answer));
  });

  // Any numeric id with any name returns the same fixed SubRip text; the captured id is not looked
  // up in the catalogue.
  server.Get(p + R"(files/(\d+)/[^/]+)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("1\n00:00:01,000 --> 00:00:04,000\nSample subtitle from the sandbox.\n", "application/x-subrip");
  });
}

// Initialising this namespace-scope constant calls registerService during static initialisation,
// adding the "opensubtitles" service with its prefix and install.
const bool registered = registerService({"opensubtitles", servicePrefix("opensubtitles"), install});

}  // namespace
}  // namespace sandbox
