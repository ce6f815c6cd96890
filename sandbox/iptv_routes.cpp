// An Xtream-style provider, "player_api.php", as the sandbox serves it. The sample data has the
// shapes real providers send: numbers as texts, empty texts, nulls, escaped slashes, and a few
// broken entries that a client must drop.
//
// Logins: "demo" / "demo-pass" (active) and "trial" / "trial-pass" (a trial that has expired).
// Any other login gets {"user_info":{"auth":0}}, whatever the action.
// Actions: none (account answer), get_live_streams, get_vod_streams, get_series,
// get_live_categories, get_vod_categories, get_series_categories, get_vod_info (vod_id),
// get_series_info (series_id), get_short_epg (stream_id, limit). An unknown action gets [].
// The lists and categories carry ETag and Last-Modified and answer If-None-Match /
// If-Modified-Since with 304.
//
// Playback, with small bodies of the right kind: "live/USER/PASS/ID.ts|m3u8", "movie/USER/PASS/ID.EXT"
// and "series/USER/PASS/ID.EXT" (EXT the item's container), catch-up as
// "timeshift/USER/PASS/MINUTES/YYYY-MM-DD:HH-MM/ID.ts" and "streaming/timeshift.php?username=&password=
// &stream=&start=&duration=" (start in the server zone, Europe/London; channels with an archive, a
// start inside it). A wrong login gets 401, an unknown item 404, a malformed catch-up 400. The
// answer to a catch-up says in "X-Sandbox-Start-UTC" which instant it read.
//
// Option segments "NAME-VALUE/" before an endpoint (as the guide takes them) are accepted, so one
// account address serves the catalogue, the guide and playback. Two of them size the catalogue for
// benchmarks: "films-N/" answers get_vod_streams with N generated films and "live-N/" answers
// get_live_streams with N generated channels (1 to 1,000,000; the same bytes for the same N, in the
// shapes real providers send, with a few broken entries). Without them the sample lists are served.
#include "sandbox/server.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <string_view>

namespace sandbox {
namespace {

// One account of the sample provider. The password is compared exactly with the request's
// password, and status, expiry and trial are copied into the account answer, with expiry as
// decimal text.
struct Login {
  const char* password;
  const char* status;
  long long expiry;  // seconds since 1970
  const char* trial;
};

// Built on the first call and then shared by the player_api route and every playback route.
// Lookups use the exact, case-sensitive user name.
const std::map<std::string, Login>& logins() {
  static const std::map<std::string, Login> all{
      {"demo", {"demo-pass", "Active", 1893456000, "0"}},   // 2030-01-01
      {"trial", {"trial-pass", "Expired", 1577836800, "1"}},  // 2020-01-01
  };
  return all;
}

// When the sample catalogue last changed, as its Last-Modified says (2024-01-01T00:00:00Z).
constexpr std::time_t catalogueModified = 1704067200;

// The category and stream texts below are sent byte for byte, so their mixed types, nulls and
// escaped slashes reach clients unchanged. The same text is what entityTag receives, so any edit
// here also changes the list's validator.
const char* liveCategories = R"J([
{"category_id":"1","category_name":"UK | Entertainment","parent_id":0},
{"category_id":"2","category_name":"DE | Sport","parent_id":0},
{"category_id":"3","category_name":"FR | G\u00e9n\u00e9raliste","parent_id":0},
{"category_id":"4","category_name":"4K | UHD","parent_id":0},
{"category_id":"x","category_name":"broken id","parent_id":0}
])J";

const char* vodCategories = R"J([
{"category_id":"10","category_name":"Movies | Action","parent_id":0},
{"category_id":"11","category_name":"Movies | Family","parent_id":0},
{"category_id":"12","category_name":null,"parent_id":0}
])J";

const char* seriesCategories = R"J([
{"category_id":"20","category_name":"Series | Drama","parent_id":0},
{"category_id":"21","category_name":"Series | Comedy","parent_id":0}
])J";

// catalogue() also parses this text to decide which channels can be played and how far back their
// catch-up reaches, so ids and tv_archive_duration values here affect playback as well as the
// listing.
const char* liveStreams = R"J([
{"num":1,"name":"UK: BBC One FHD","stream_type":"live","stream_id":"1001","stream_icon":"http:\/\/logos.example\/bbc-one.png","epg_channel_id":"bbc1.uk","added":"1609459200","category_id":"1","custom_sid":"","tv_archive":1,"direct_source":"","tv_archive_duration":"7"},
{"num":2,"name":"UK: (Backup) BBC Two HD","stream_type":"live","stream_id":"1002","stream_icon":"","epg_channel_id":"bbc2.uk","added":"1609459200","category_id":"1","custom_sid":null,"tv_archive":0,"direct_source":"","tv_archive_duration":0},
{"num":3,"name":"|UK| ITV 1 [Multi-Audio] 720p","stream_type":"live","stream_id":1003,"stream_icon":"http:\/\/logos.example\/itv.png","epg_channel_id":null,"added":"1612137600","category_id":"1","tv_archive":0,"tv_archive_duration":"0"},
{"num":4,"name":"DE: Sky Sport Bundesliga 1 HEVC 5.1","stream_type":"live","stream_id":"1004","stream_icon":"http:\/\/logos.example\/sky-bl1.png","epg_channel_id":"skybl1.de","added":"1614556800","category_id":"2","tv_archive":1,"tv_archive_duration":"3"},
{"num":5,"name":"DE: Das Erste HD","stream_type":"live","stream_id":"1005","stream_icon":"http:\/\/logos.example\/daserste.png","epg_channel_id":"daserste.de","added":"1614556800","category_id":"2","tv_archive":1,"tv_archive_duration":"7"},
{"num":6,"name":"DE: Eurosport_1_H265 (Backup)","stream_type":"live","stream_id":"1006","stream_icon":"","epg_channel_id":"","added":"","category_id":"2","tv_archive":0,"tv_archive_duration":null},
{"num":7,"name":"FR: TF1 FHD \u2b50","stream_type":"live","stream_id":"1007","stream_icon":"http:\/\/logos.example\/tf1.png","epg_channel_id":"tf1.fr","added":"1617235200","category_id":"3","tv_archive":0,"tv_archive_duration":"0"},
{"num":8,"name":"FR: France 2 SD","stream_type":"live","stream_id":"1008","stream_icon":"http:\/\/logos.example\/f2.png","epg_channel_id":"france2.fr","added":"1617235200","category_id":"3","tv_archive":0,"tv_archive_duration":"0"},
{"num":9,"name":"4K: Nature \ud83c\udf0d UHD","stream_type":"live","stream_id":"1009","stream_icon":"http:\/\/logos.example\/nature.png","epg_channel_id":"nature.4k","added":"1619827200","category_id":"4","tv_archive":0,"tv_archive_duration":"0"},
{"num":10,"name":"  Wednesday Movies SD \n","stream_type":"live","stream_id":"1010","stream_icon":"","epg_channel_id":null,"added":"1619827200","category_id":"1","tv_archive":0,"tv_archive_duration":"0"},
{"num":11,"name":"UK: Sky News (1080p)","stream_type":"live","stream_id":"1011","stream_icon":"http:\/\/logos.example\/skynews.png","epg_channel_id":"skynews.uk","added":"1622505600","category_id":"1","tv_archive":1,"tv_archive_duration":"2"},
{"num":12,"name":"##### UK ENTERTAINMENT #####","stream_type":"live","stream_id":"1012","stream_icon":"","epg_channel_id":"","added":"1622505600","category_id":"1","tv_archive":0,"tv_archive_duration":"0"},
{"num":13,"name":"Broken: no stream id","stream_type":"live","stream_id":null,"category_id":"1"},
{"num":14,"name":"Broken: no category","stream_type":"live","stream_id":"1014","category_id":null},
{"num":15,"stream_type":"live","stream_id":"1015","category_id":"1"},
{"num":16,"name":"Broken: id is text","stream_type":"live","stream_id":"abc","category_id":"1"}
])J";

// catalogue() records stream_id and container_extension from every entry here, broken ones
// included. Film playback accepts only the extension listed for each id.
const char* vodStreams = R"J([
{"num":1,"name":"The Matrix (1999)","stream_type":"movie","stream_id":"2001","stream_icon":"https:\/\/image.tmdb.org\/t\/p\/w600_and_h900_bestv2\/f89U3ADr1oiB1s9GkdPOEpXUk5H.jpg","rating":"8.2","rating_5based":4.1,"tmdb":"603","year":"1999","added":"1609459200","category_id":"10","container_extension":"mkv","custom_sid":"","direct_source":""},
{"num":2,"name":"Inception","stream_type":"movie","stream_id":"2002","stream_icon":"","rating":"","tmdb":"","tmdb_id":"27205","year":"2010","added":"1609545600","category_id":"10","container_extension":"mp4"},
{"num":3,"name":"Paddington 2","stream_type":"movie","stream_id":2003,"stream_icon":"http:\/\/posters.example\/paddington2.jpg","rating":7.8,"tmdb":0,"tmdbId":"346648","year":2017,"added":1609632000,"category_id":"11","container_extension":"avi"},
{"num":4,"name":"Home Movie","stream_type":"movie","stream_id":"2004","stream_icon":null,"tmdb":"-1","year":"","added":"1609718400","category_id":null,"container_extension":"ts"},
{"num":5,"name":"Broken: webm","stream_type":"movie","stream_id":"2005","added":"1609718400","category_id":"10","container_extension":"webm"},
{"num":6,"name":"Broken: upper-case container","stream_type":"movie","stream_id":"2006","added":"1609718400","category_id":"10","container_extension":"MKV"},
{"num":7,"name":"Broken: no added","stream_type":"movie","stream_id":"2007","category_id":"10","container_extension":"mp4"}
])J";

// Sent as it is for get_series. Playback never uses these series ids; it uses the episode ids
// inside seriesInfo.
const char* seriesList = R"J([
{"num":1,"name":"Breaking Bad","series_id":"3001","cover":"http:\/\/posters.example\/bb.jpg","plot":"","cast":"","director":"","genre":"Drama","releaseDate":"2008-01-20","last_modified":"1682942400","rating":"9","tmdb":"1396","category_id":"20","backdrop_path":["http:\/\/posters.example\/w1280\/1396_bb.jpg"],"youtube_trailer":"","episode_run_time":"47"},
{"num":2,"name":"The Office","series_id":"3002","cover":"","releaseDate":"","last_modified":"2023-05-01 12:00:00","tmdb":"","tmdb_id":"2316","category_id":"21","backdrop_path":[]},
{"num":3,"name":"Dark","series_id":3003,"cover":null,"last_modified":1700000000,"category_id":"20"},
{"num":4,"name":"Broken: date","series_id":"3004","last_modified":"yesterday","category_id":"20"},
{"num":5,"name":"Broken: no id","series_id":null,"last_modified":"1700000000","category_id":"20"}
])J";

// Detail answers keyed by the stream id as text. get_vod_info looks up vod_id exactly, so any id
// absent here, such as 2003, gets the empty fallback answer.
const std::map<std::string, std::string>& vodInfo() {
  static const std::map<std::string, std::string> all{
      {"2001", R"J({"info":{"kinopoisk_url":"","tmdb_id":"603","name":"The Matrix","o_name":"The Matrix","movie_image":"https:\/\/image.tmdb.org\/t\/p\/w600_and_h900_bestv2\/f89U3ADr1oiB1s9GkdPOEpXUk5H.jpg","releasedate":"1999-03-30","duration_secs":8160,"duration":"02:16:00","rating":"8.2"},"movie_data":{"stream_id":2001,"name":"The Matrix (1999)","added":"1609459200","category_id":"10","container_extension":"mkv","custom_sid":"","direct_source":""}})J"},
      {"2002", R"J({"info":{"tmdb_id":"","tmdb":"27205","name":"Inception","movie_image":"","genre":"Action, Sci-Fi"},"movie_data":{"stream_id":"2002","name":"","added":"1609545600","category_id":"10","container_extension":"mp4"}})J"},
      {"2004", R"J({"info":[],"movie_data":{"stream_id":"2004","name":"Home Movie","added":"1609718400","category_id":null,"container_extension":"ts"}})J"},
  };
  return all;
}

// Detail answers keyed by series id text. catalogue() also parses each one to collect the playable
// episode ids, and "episodes" appears here as an object of seasons, as an array of season arrays
// and as null.
const std::map<std::string, std::string>& seriesInfo() {
  static const std::map<std::string, std::string> all{
      {"3001", R"J({"seasons":[{"air_date":"2009-02-17","episode_count":"5","id":3577,"name":"Specials","season_number":0},{"air_date":"2008-01-20","episode_count":"7","id":3572,"name":"Season 1","season_number":"1"},{"air_date":"2009-03-08","episode_count":"13","id":3573,"name":"Season 2","season_number":2}],
"info":{"name":"Breaking Bad","cover":"http:\/\/posters.example\/bb.jpg","plot":"A chemistry teacher...","releaseDate":"","last_modified":"1682942400","tmdb":"","backdrop_path":["http:\/\/posters.example\/w1280\/1396_bb.jpg"],"category_id":"20"},
"episodes":{"1":[{"id":"4001","episode_num":"1","title":"Breaking Bad - S01E01 - Pilot","container_extension":"mkv","info":{"duration_secs":3480},"season":1,"added":"1609459200"},{"id":"4002","episode_num":"2","title":"Breaking Bad - S01E02 - Cat's in the Bag...","container_extension":"mkv","season":1},{"id":"4003","episode_num":3,"title":"...And the Bag's in the River","container_extension":"mp4","season":"1"},{"id":"4009","title":"Broken: no number","container_extension":"mkv","season":1}],
"2":[{"id":"4101","episode_num":"1","title":"Breaking Bad - S02E01 - Seven Thirty-Seven","container_extension":"mkv","season":2},{"id":"4102","episode_num":"2","title":"Grilled","container_extension":"webm","season":2}]}})J"},
      {"3002", R"J({"seasons":[],"info":{"name":"The Office","cover":"","releaseDate":"2005-03-24","last_modified":"1682942400","tmdb_id":"2316","category_id":"21"},
"episodes":[[{"id":"5001","episode_num":"1","title":"The Office 1x01 Pilot","container_extension":"mp4","season":"1"},{"id":"5002","episode_num":"1","title":"The Office 2x01 The Dundies","container_extension":"mp4","season":"2"}],[{"id":"5003","episode_num":"2","title":"Sexual Harassment","container_extension":"mp4","season":"2"}]]})J"},
      {"3003", R"J({"seasons":[],"info":{"name":"Dark","cover":null,"releaseDate":"2017-12-01","last_modified":1700000000,"tmdb":"70523","category_id":"20"},"episodes":null})J"},
  };
  return all;
}

// Encodes three bytes at a time into four characters of the standard alphabet and pads with '='
// when one or two bytes remain. Empty input gives empty text. Example: the single byte 'A' (65)
// gives v = 65 << 16, whose top two six-bit groups are both 16, so the result is "QQ==".
std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The condition i + 2 < size admits only whole groups of three. Afterwards i is the first byte
  // not yet encoded, with zero, one or two bytes left over.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// A few programmes around the present for the channels that have a guide identifier.
std::string shortGuide(const std::string& streamId, long long limit) {
  // Keyed by stream id text. Each entry pairs the channel's guide identifier, sent as channel_id,
  // with its programmes in broadcast order. Any other stream id gets an empty epg_listings array.
  static const std::map<std::string, std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> guides{
      {"1001", {"bbc1.uk", {{"BBC News at One", "The latest national and international news."},
                            {"Bargain Hunt", "Antiques experts help teams hunt for bargains."},
                            {"Doctors", "Drama set in a Midlands medical practice."}}}},
      {"1005", {"daserste.de", {{"Tagesschau", "Nachrichten aus Deutschland und der Welt."},
                                {"Sturm der Liebe", "Telenovela: Ärger im Fürstenhof – große Gefühle."},
                                {"Tatort: Schwanensee", "Krimi mit Kommissarin Lürsen."}}}},
      {"1007", {"tf1.fr", {{"Journal de 13h", "L'actualité française et internationale."},
                           {"Les feux de l'amour", "Feuilleton américain."}}}},
  };
  boost::json::array listings;
  auto it = guides.find(streamId);
  if (it != guides.end()) {
    long long now = static_cast<long long>(std::time(nullptr));
    // Rounds now down to a half-hour boundary and steps back one half hour, so the first programme
    // has already started. Example: now = 10000 gives 10000 - 1000 - 1800 = 7200. With 2700-second
    // programmes the listings then run 7200–9900, 9900–12600 and so on, each starting where the
    // last one stopped.
    long long start = now - now % 1800 - 1800;
    long long id = 1;
    for (const auto& [title, description] : it->second.second) {
      // limit caps the number of programmes. Zero or a negative limit gives an empty list, and a
      // limit above the channel's programme count gives all of them.
      if (static_cast<long long>(listings.size()) >= limit) break;
      long long stop = start + 2700;
      // Title and description are sent base64-encoded and the timestamps as decimal texts. The id
      // counts 1, 2, 3 within this one answer.
      listings.push_back(boost::json::object{
          {"id", std::to_string(id++)},
          {"epg_id", "1"},
          {"title", base64(title)},
          {"lang", ""},
          {"start", ""},  // real providers send local texts here; clients use the timestamps
          {"end", ""},
          {"description", base64(description)},
          {"channel_id", it->second.first},
          {"start_timestamp", std::to_string(start)},
          {"stop_timestamp", std::to_string(stop)},
      });
      start = stop;
    }
  }
  return boost::json::serialize(boost::json::object{{"epg_listings", std::move(listings)}});
}

// Builds the answer to a correct login that names no action. user_info echoes the user name and
// password together with the Login's status, expiry and trial flag. server_info gives the
// sandbox's port and the current time as timestamp_now, so two calls seconds apart give different
// bodies.
std::string accountAnswer(const std::string& username, const Login& login, const RouteContext& context) {
  long long now = static_cast<long long>(std::time(nullptr));
  std::string port = context.rootURL.substr(context.rootURL.rfind(':') + 1);
  boost::json::object user{{"username", username},
                           {"password", login.password},
                           {"message", ""},
                           {"auth", 1},
                           {"status", login.status},
                           {"exp_date", std::to_string(login.expiry)},
                           {"is_trial", login.trial},
                           {"active_cons", "0"},
                           {"created_at", "1609459200"},
                           {"max_connections", "2"},
                           {"allowed_output_formats", boost::json::array{"m3u8", "ts"}}};
  boost::json::object server{{"url", "127.0.0.1"},          {"port", port},
                             {"https_port", ""},            {"server_protocol", "http"},
                             {"rtmp_port", ""},             {"timezone", "Europe/London"},
                             {"timestamp_now", now},        {"time_now", ""},
                             {"process", true}};
  return boost::json::serialize(boost::json::object{{"user_info", std::move(user)}, {"server_info", std::move(server)}});
}

// Parses the whole text as a signed integer or returns fallback. stoll throws on empty text,
// non-numeric text and overflow, and the used check rejects trailing characters. Examples: "25"
// gives 25, while "25x" and "" give the fallback.
long long numberOr(const std::string& text, long long fallback) {
  try {
    std::size_t used = 0;
    long long v = std::stoll(text, &used);
    return used == text.size() ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// A generated list, made once per kind and size and kept for the process (they are for repeated
// benchmark runs against one server).
std::shared_ptr<const std::string> generatedList(const std::string& kind, std::size_t count) {
  // One lock guards both the map and the generation. Concurrent requests for a new size therefore
  // wait while the first one builds it and then share the same string; requests for other sizes
  // wait as well.
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::size_t>, std::shared_ptr<const std::string>> made;
  std::lock_guard lock(mutex);
  // operator[] inserts an empty pointer for a new key, which the check below fills. Entries are
  // never removed, so every distinct size that has been asked for stays in memory for the life of
  // the process.
  auto& body = made[{kind, count}];
  // The fixed seeds, 42 for films and 43 for live channels, make the same N produce the same list
  // each time it is generated.
  if (!body)
    body = std::make_shared<const std::string>(kind == "films" ? generatedFilmList(count, 42) : generatedLiveList(count, 43));
  return body;
}

// The "films-N/" or "live-N/" segment among the option segments: N, 0 when absent, -1 when N is not
// a count from 1 to 1,000,000.
long long listSize(const std::string& segments, const std::string& kind) {
  // NAME is lower-case letters and VALUE is letters, digits and dashes, the same shape
  // optionSegments lets the routes accept.
  static const std::regex segment(R"(([a-z]+)-([A-Za-z0-9-]+)/)");
  // The first segment whose name equals kind decides, and later ones are ignored. Example: with
  // "films-500/live-10/" and kind "live", the films segment is skipped and 10 is returned.
  // "live-0/" or "live-abc/" gives -1, which the caller answers with 400.
  for (std::sregex_iterator it(segments.begin(), segments.end(), segment), end; it != end; ++it) {
    if ((*it)[1].str() != kind) continue;
    const long long n = numberOr((*it)[2].str(), -1);
    return n >= 1 && n <= 1000000 ? n : -1;
  }
  return 0;
}

// ---- playback --------------------------------------------------------------------------------

const std::string optionSegments = R"((?:[a-z]+-[A-Za-z0-9-]+/)*)";

// Same rule as the player_api route: a known user name together with its exact password.
bool loginAccepted(const std::string& username, const std::string& password) {
  auto login = logins().find(username);
  return login != logins().end() && password == login->second.password;
}

// Returns string values as they are and 64-bit signed integers in decimal. null, a missing value
// and any other kind give empty text, which callers treat as absent.
std::string textOf(const boost::json::value* v) {
  if (!v) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  return {};
}

// The playable items, keyed by id text so route captures can be looked up directly.
struct Catalogue {
  std::map<std::string, long long> liveArchiveHours;  // stream id -> tv_archive_duration
  std::map<std::string, std::string> films;           // stream id -> container extension
  std::map<std::string, std::string> episodes;        // episode id -> container extension
};

// What the sample lists say can be played, read from the same texts the catalogue serves.
const Catalogue& catalogue() {
  // Built once, on first use, from the same texts the listings serve, so playback and listings
  // cannot disagree. The code assumes each list is an array of objects, which the texts above are.
  static const Catalogue all = [] {
    Catalogue c;
    const auto liveList = boost::json::parse(liveStreams), vodList = boost::json::parse(vodStreams);
    for (const auto& entry : liveList.as_array()) {
      const auto& o = entry.as_object();
      std::string id = textOf(o.if_contains("stream_id"));
      // Skips ids that are empty or not all digits, such as the null id and "abc" among the broken
      // channels. The number 1003 is kept because textOf renders it as "1003".
      if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string hours = textOf(o.if_contains("tv_archive_duration"));
      // A missing or null duration counts as 0: the channel still plays live but has no catch-up.
      // Digit-only texts such as "7" are parsed.
      c.liveArchiveHours[id] = hours.empty() ? 0 : std::stoll(hours);
    }
    for (const auto& entry : vodList.as_array()) {
      const auto& o = entry.as_object();
      // Every film entry is recorded, broken ones included. A film without a container gets an
      // empty extension, which no request can equal because the route requires at least one
      // extension character.
      c.films[textOf(o.if_contains("stream_id"))] = textOf(o.if_contains("container_extension"));
    }
    for (const auto& [id, text] : seriesInfo()) {
      const auto detail = boost::json::parse(text);
      const auto* episodes = detail.as_object().if_contains("episodes");
      // Adds the episodes of one season list. A list that is not an array and entries that are not
      // objects are skipped, and a later entry with the same id overwrites an earlier one.
      auto add = [&](const boost::json::value& list) {
        if (!list.is_array()) return;
        for (const auto& e : list.as_array())
          if (e.is_object())
            c.episodes[textOf(e.as_object().if_contains("id"))] = textOf(e.as_object().if_contains("container_extension"));
      };
      // Episodes arrive either as an object keyed by season or as an array of season arrays. null
      // or any other shape adds nothing, as for series 3003.
      if (episodes && episodes->is_object())
        for (const auto& [season, list] : episodes->as_object()) add(list);
      if (episodes && episodes->is_array())
        for (const auto& list : episodes->as_array()) add(list);
    }
    return c;
  }();
  return all;
}

// Three MPEG-TS null packets: enough for a player or a probe to recognise the stream.
std::string transportStreamBody() {
  // Each packet has the fixed 188-byte transport-stream size and is filled with 0xff after the
  // four header bytes set below. The body is 3 × 188 = 564 bytes.
  std::string packet(188, '\xff');
  packet[0] = '\x47';
  packet[1] = '\x1f';
  packet[2] = '\xff';
  packet[3] = '\x10';
  return packet + packet + packet;
}

void sendTransportStream(httplib::Response& res) { res.set_content(transportStreamBody(), "video/mp2t"); }

// Sends the opening bytes of the container that extension names. The routes compare the extension
// with the catalogue before calling this, so an extension with no head here, such as "webm" or
// "MKV" from the broken films, gets an empty body typed application/octet-stream.
void sendFile(httplib::Response& res, const std::string& extension) {
  if (extension == "ts") return sendTransportStream(res);
  // The first bytes of each container: an MP4 "ftyp" box, the EBML magic, a RIFF AVI header.
  static const std::map<std::string, std::pair<std::string, std::string>> heads{
      {"mp4", {std::string("\0\0\0\x18" "ftypisom\0\0\x02\0" "isommp41", 24), "video/mp4"}},
      {"mkv", {std::string("\x1a\x45\xdf\xa3", 4), "video/x-matroska"}},
      {"avi", {std::string("RIFF\x04\0\0\0" "AVI ", 12), "video/x-msvideo"}},
      {"vod", {std::string("\0\0\0\x18" "ftypisom\0\0\x02\0" "isommp41", 24), "video/mp4"}},
  };
  auto it = heads.find(extension);
  res.set_content(it == heads.end() ? std::string() : it->second.first,
                  it == heads.end() ? "application/octet-stream" : it->second.second.c_str());
}

// Plain-text status answers, with a newline added so the message reads cleanly in a terminal.
void sendStatus(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Turns a calendar date into a day count on which day 0 is the start of 1970, the count that
// lastSundayAtOneUTC and londonStart use to make seconds since 1970.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the previous year and the leap day,
  // when there is one, falls at the end of that year.
  y -= m <= 2;
  // Floor division keeps each era a whole 400-year block for negative years too.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March. Example: m = 3, d = 1 gives (0 + 2) / 5 + 0 = 0, and m =
  // 1, d = 1 gives (153 × 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  return era * 146097 + static_cast<long long>(yoe * 365 + yoe / 4 - yoe / 100 + doy) - 719468;
}

// Europe/London: summer time (UTC+1) from the last Sunday of March to the last Sunday of October,
// changing at 01:00 UTC.
long long lastSundayAtOneUTC(long long year, unsigned month) {
  // Starts from day 31 of the month, so the result is right only for months with 31 days. Callers
  // pass 3 and 10.
  long long day = daysFromCivil(year, month, 31);
  long long weekday = (day + 4) % 7;  // 1970-01-01 was a Thursday; 0 is Sunday
  if (weekday < 0) weekday += 7;
  // Stepping back weekday days lands on the last Sunday, and its midnight in seconds plus 3600 is
  // 01:00 UTC. Example: if day 31 is a Wednesday (weekday 3), the Sunday three days earlier, the
  // 28th, is used.
  return (day - weekday) * 86400 + 3600;
}

// "YYYY-MM-DD:HH-MM" in the sandbox's server zone to seconds since 1970, or -1.
long long londonStart(const std::string& text) {
  int y, mo, d, h, mi;
  char tail;
  // The length must be exactly 16, and the trailing %c would make sscanf return 6 if anything
  // followed the minutes, so only a return of 5 is accepted.
  if (text.size() != 16 || std::sscanf(text.c_str(), "%4d-%2d-%2d:%2d-%2d%c", &y, &mo, &d, &h, &mi, &tail) != 5)
    return -1;
  // A month outside 1–12, a day outside 1–31, an hour above 23 or a minute above 59 gives -1.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59) return -1;
  long long local = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60;
  // A local time in the summer period is an hour ahead of UTC (the repeated autumn hour reads as
  // summer time, the skipped spring hour as winter time).
  long long summerFrom = lastSundayAtOneUTC(y, 3) + 3600, summerTo = lastSundayAtOneUTC(y, 10) + 3600;
  // local is the wall-clock time counted as if it were UTC, and the bounds are shifted by an hour
  // into the same wall-clock terms. Example: 12:30 on a July day falls inside the summer period
  // and comes back as 11:30 UTC, while 12:30 on a January day comes back unchanged.
  return local >= summerFrom && local < summerTo ? local - 3600 : local;
}

// Formats seconds since 1970 as UTC text in the form YYYY-MM-DDTHH:MM:SSZ using POSIX gmtime_r.
// The 32-byte buffer is ample for four-digit years.
std::string utcText(long long seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// The checks run in a fixed order and the first failure answers. An unknown channel gets 404, a
// channel without archive 404, a duration that is not a whole number of at least 1 minute 400, an
// unparseable start 400, and a start outside the archive 404. Duration is checked only for its
// form, not against the archive.
void sendCatchup(httplib::Response& res, const std::string& stream, const std::string& start,
                 const std::string& duration) {
  auto channel = catalogue().liveArchiveHours.find(stream);
  if (channel == catalogue().liveArchiveHours.end()) return sendStatus(res, 404, "no channel " + stream);
  if (channel->second <= 0) return sendStatus(res, 404, "channel " + stream + " keeps no archive");
  long long minutes = numberOr(duration, -1);
  if (minutes < 1) return sendStatus(res, 400, "duration must be a number of minutes");
  long long instant = londonStart(start);
  if (instant < 0) return sendStatus(res, 400, "start must be YYYY-MM-DD:HH-MM");
  long long now = static_cast<long long>(std::time(nullptr));
  // The start must not lie in the future and may be no older than the archive value times 3600
  // seconds, plus 60 seconds of slack. Example: a value of 2 allows starts from now - 7260 up to
  // now.
  if (instant > now || instant < now - channel->second * 3600 - 60)
    return sendStatus(res, 404, "start is outside the archive of channel " + stream);
  // Only a successful catch-up carries this header, so a test can compare the instant the start
  // text was read as with the instant it meant.
  res.set_header("X-Sandbox-Start-UTC", utcText(instant));
  sendTransportStream(res);
}

void installPlayback(httplib::Server& server, const RouteContext& context) {
  // optionSegments is a non-capturing group, so the captures in each pattern below still start at
  // 1, and any number of NAME-VALUE/ segments may come before the endpoint.
  const std::string base = context.prefix + optionSegments;
  server.Get(base + R"((live|movie|series)/([^/]+)/([^/]+)/([0-9]+)\.([A-Za-z0-9]+))",
             [](const httplib::Request& req, httplib::Response& res) {
               // Captures: 1 kind, 2 user, 3 password, 4 numeric id, 5 extension. The login is
               // checked before the id, so a wrong login gets 401 even for an unknown item.
               const std::string kind = req.matches[1], id = req.matches[4], extension = req.matches[5];
               if (!loginAccepted(req.matches[2], req.matches[3])) return sendStatus(res, 401, "invalid login");
               if (kind == "live") {
                 // Any channel id the catalogue kept plays live, whether or not it has an archive.
                 if (!catalogue().liveArchiveHours.count(id)) return sendStatus(res, 404, "no channel " + id);
                 if (extension == "ts") return sendTransportStream(res);
                 if (extension != "m3u8") return sendStatus(res, 404, "live channels play as .ts or .m3u8");
                 // The playlist names a single 10-second segment, "ID_1.ts", relative to the
                 // playlist's own address.
                 return res.set_content("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n"
                                        "#EXTINF:10.0,\n" + id + "_1.ts\n",
                                        "application/vnd.apple.mpegurl");
               }
               // Series playback looks up episode ids, not series ids; for example
               // series/USER/PASS/4001.mkv plays the first listed episode.
               const auto& items = kind == "movie" ? catalogue().films : catalogue().episodes;
               auto item = items.find(id);
               if (item == items.end()) return sendStatus(res, 404, "no " + kind + " item " + id);
               // The extension must equal the catalogue's exactly. The film 2001 is listed as mkv,
               // so a request for 2001.mp4 gets 404.
               if (item->second != extension) return sendStatus(res, 404, id + " is a ." + item->second + " file");
               sendFile(res, extension);
             });
  // Captures: 1 user, 2 password, 3 minutes, 4 start text, 5 stream id. They are passed on
  // reordered as stream, start, duration.
  server.Get(base + R"(timeshift/([^/]+)/([^/]+)/([0-9]+)/([^/]+)/([0-9]+)\.ts)",
             [](const httplib::Request& req, httplib::Response& res) {
               if (!loginAccepted(req.matches[1], req.matches[2])) return sendStatus(res, 401, "invalid login");
               sendCatchup(res, req.matches[5], req.matches[4], req.matches[3]);
             });
  // The query-string form of catch-up, with the same login rule and the same checks through
  // sendCatchup.
  server.Get(base + R"(streaming/timeshift\.php)", [](const httplib::Request& req, httplib::Response& res) {
    if (!loginAccepted(param(req, "username"), param(req, "password"))) return sendStatus(res, 401, "invalid login");
    sendCatchup(res, param(req, "stream"), param(req, "start"), param(req, "duration"));
  });
}

// Playback routes are registered first, then player_api. Its lambda keeps a copy of context for
// the account answer.
void install(httplib::Server& server, const RouteContext& context) {
  installPlayback(server, context);
  // The single capture group holds every option segment before player_api.php, and listSize later
  // searches it for films-N or live-N.
  server.Get(context.prefix + "(" + optionSegments + R"()player_api\.php)", [context](const httplib::Request& req, httplib::Response& res) {
    const std::string username = param(req, "username");
    auto login = logins().find(username);
    // Every action, unknown ones included, requires a correct login; otherwise the answer is auth
    // 0.
    if (login == logins().end() || param(req, "password") != login->second.password)
      return sendJSON(res, R"J({"user_info":{"auth":0}})J");

    const std::string action = param(req, "action");
    // With no action the answer is the account answer, which carries the current time and so is
    // sent without validators.
    if (action.empty()) return sendJSON(res, accountAnswer(username, login->second, context));
    // Lists and categories carry validators and answer a client that holds them already with 304.
    auto sendList = [&](const char* body) {
      // When answeredNotModified returns true, it has already answered and no body is written. The
      // tag comes from the list text, and the date is always the fixed catalogueModified.
      if (!answeredNotModified(req, res, entityTag(body), catalogueModified)) sendJSON(res, body);
    };
    if (action == "get_live_streams" || action == "get_vod_streams") {
      const std::string kind = action == "get_live_streams" ? "live" : "films";
      // 0 means the request has no segment for this kind, so the sample list is served. -1 means a
      // malformed count. Only films-N affects get_vod_streams and only live-N affects
      // get_live_streams.
      const long long count = listSize(req.matches[1], kind);
      if (count < 0) return sendStatus(res, 400, kind + "-N takes a count from 1 to 1000000");
      if (count == 0) return sendList(kind == "live" ? liveStreams : vodStreams);
      // The validator comes from the kind and count, for example "films-500", not from the body. A
      // client that already holds it is therefore answered before any list is generated or
      // fetched.
      if (answeredNotModified(req, res, entityTag(kind + "-" + std::to_string(count)), catalogueModified)) return;
      auto body = generatedList(kind, static_cast<std::size_t>(count));
      // The provider's copy of the shared pointer keeps the text alive while it is written, and
      // the server takes it in the pieces it asks for.
      res.set_content_provider(body->size(), "application/json",
                               [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // offset and length come from the server; the min keeps a write
                                 // from running past the end of the text.
                                 return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                               });
      return;
    }
    if (action == "get_series") return sendList(seriesList);
    if (action == "get_live_categories") return sendList(liveCategories);
    if (action == "get_vod_categories") return sendList(vodCategories);
    if (action == "get_series_categories") return sendList(seriesCategories);
    if (action == "get_vod_info") {
      auto it = vodInfo().find(param(req, "vod_id"));
      // An unknown vod_id gets a fixed answer in which info and movie_data are empty arrays.
      return sendJSON(res, it != vodInfo().end() ? it->second : R"J({"info":[],"movie_data":[]})J");
    }
    if (action == "get_series_info") {
      auto it = seriesInfo().find(param(req, "series_id"));
      // An unknown series_id gets a fixed answer with empty seasons, info and episodes arrays.
      return sendJSON(res, it != seriesInfo().end() ? it->second : R"J({"seasons":[],"info":[],"episodes":[]})J");
    }
    // A missing or non-numeric limit becomes 4, and stream_id is looked up as text.
    if (action == "get_short_epg") return sendJSON(res, shortGuide(param(req, "stream_id"), numberOr(param(req, "limit"), 4)));
    // Any action not handled above gets an empty JSON array.
    sendJSON(res, "[]");
  });
}

const bool registered = registerService({"iptv", servicePrefix("iptv"), install});

}  // namespace

// ---- generated lists (benchmarks) ------------------------------------------------------------

static const char* const filmTitles[] = {"The Matrix", "Inception", "Am\\u00e9lie", "Der Untergang", "Le Fabuleux Destin",
                            "Paddington 2", "The Grand Budapest Hotel", "Spirited Away", "Cidade de Deus",
                            "Das Boot", "La Haine", "Pan\\u2019s Labyrinth", "The Dark Knight", "Parasite"};

std::string generatedFilmList(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string out = "[";
  // 430 bytes per entry is a size estimate; entries longer than that only make the string grow
  // again.
  out.reserve(count * 430);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    auto id = std::to_string(100000 + i);
    // random() % 75 gives 0 to 74, so years run from 1950 to 2024.
    auto year = std::to_string(1950 + random() % 75);
    // About one entry in 500 is marked broken and gets a "webm" container. Of the rest, roughly
    // half get mkv and half mp4.
    bool broken = random() % 500 == 0;
    // tmdb is empty for about one entry in three, and category_id runs from 1 to 80. The plot text
    // carries an escaped quote and an escaped slash.
    out += R"({"num":)" + std::to_string(i + 1) + R"(,"name":")" + filmTitles[random() % std::size(filmTitles)] + " (" +
           year + R"() [MULTI-SUB]","stream_type":"movie","stream_id":")" + id +
           R"(","stream_icon":"https:\/\/image.tmdb.org\/t\/p\/w600_and_h900_bestv2\/)" + std::to_string(random()) +
           R"(.jpg","rating":")" + std::to_string(random() % 10) + "." + std::to_string(random() % 10) +
           R"(","rating_5based":)" + std::to_string(random() % 5) + R"(.5,"tmdb":")" +
           (random() % 3 ? std::to_string(random() % 900000 + 1) : "") + R"(","year":")" + year + R"(","added":")" +
           std::to_string(1600000000 + random() % 100000000) + R"(","is_adult":0,"category_id":")" +
           std::to_string(random() % 80 + 1) + R"(","category_ids":[)" + std::to_string(random() % 80 + 1) +
           R"(],"container_extension":")" + (broken ? "webm" : (random() % 2 ? "mkv" : "mp4")) +
           R"(","custom_sid":null,"direct_source":"","trailer":"","plot":"A story told in \"three\" acts \/ )" +
           std::to_string(random() % 1000) + R"(."})";
  }
  return out + "]";
}

// Works the same way for channels. Ids are 500000 + i, and each name joins a prefix, a channel
// name and a mark. epg_channel_id is null for about one entry in four, category_id is empty for
// about one in 400, and tv_archive_duration is a text from 0 to 7.
std::string generatedLiveList(std::size_t count, std::uint64_t seed) {
  static const char* prefixes[] = {"UK: ", "DE: ", "FR| ", "|US| ", "", "4K: "};
  static const char* names[] = {"BBC One", "Sky Sport 1", "Das Erste", "TF1", "CNN", "Eurosport 1", "Canal+ Sport"};
  static const char* marks[] = {"", " HD", " FHD", " HEVC", " (Backup)", " 1080p", " \\u2b50"};
  std::mt19937_64 random(seed);
  std::string out = "[";
  // 420 bytes per channel is a size estimate for the reserve, not a limit.
  out.reserve(count * 420);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += R"({"num":)" + std::to_string(i + 1) + R"(,"name":")" + prefixes[random() % std::size(prefixes)] +
           names[random() % std::size(names)] + marks[random() % std::size(marks)] +
           R"(","stream_type":"live","stream_id":")" + std::to_string(500000 + i) +
           R"(","stream_icon":"http:\/\/logos.example.com\/channels\/)" + std::to_string(random()) +
           R"(.png","epg_channel_id":)" + (random() % 4 ? "\"ch" + std::to_string(random() % 5000) + ".tv\"" : "null") +
           R"(,"added":")" + std::to_string(1600000000 + random() % 100000000) + R"(","is_adult":"0","category_id":")" +
           (random() % 400 ? std::to_string(random() % 200 + 1) : "") +
           R"(","category_ids":[1],"custom_sid":"","tv_archive":0,"direct_source":"","tv_archive_duration":")" +
           std::to_string(random() % 8) + R"(","thumbnail":"","timeshift":null})";
  }
  return out + "]";
}

}  // namespace sandbox
