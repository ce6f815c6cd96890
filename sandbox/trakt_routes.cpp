// Trakt as the sandbox serves it: generic film listings, public list items and rating summaries.
#include "sandbox/server.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace sandbox {
namespace {

namespace json = boost::json;

// Builds the film record shared by listings and list items: title, year and an "ids" object keyed
// by trakt, slug, imdb and tmdb.
json::object movie(const char* title, int year, int trakt, const char* slug, const char* imdb, int tmdb) {
  return {{"title", title}, {"year", year}, {"ids", {{"trakt", trakt}, {"slug", slug}, {"imdb", imdb}, {"tmdb", tmdb}}}};
}

// Same shape as movie(), except the ids object also carries "tvdb" as JSON null.
json::object show(const char* title, int year, int trakt, const char* slug, const char* imdb, int tmdb) {
  return {{"title", title}, {"year", year}, {"ids", {{"trakt", trakt}, {"slug", slug}, {"imdb", imdb}, {"tmdb", tmdb}, {"tvdb", nullptr}}}};
}

// Six fixed films in a fixed order. Listing routes number them 1 to 6 by this order, so reordering
// changes every count derived from position.
std::vector<json::object> films() {
  return {movie("The Matrix", 1999, 481, "the-matrix-1999", "tt0133093", 603),
          movie("Inception", 2010, 16662, "inception-2010", "tt1375666", 27205),
          movie("Interstellar", 2014, 102156, "interstellar-2014", "tt0816692", 157336),
          movie("Arrival", 2016, 203624, "arrival-2016", "tt2543164", 329865),
          movie("Dune", 2021, 287071, "dune-2021", "tt1160419", 438631),
          movie("Blade Runner 2049", 2017, 223266, "blade-runner-2049-2017", "tt1856101", 335984)};
}

// A public list mixes films and series, as real lists do.
json::array listItems() {
  json::array items;
  // rank is shared by the lambda and the inline series entry, and each item's id is 1000 + rank.
  // For example, the series lands at rank 3 with id 1003.
  int rank = 1;
  auto f = films();
  auto addMovie = [&](const json::object& m) {
    items.push_back({{"rank", rank}, {"id", 1000 + rank}, {"listed_at", "2024-03-01T10:00:00.000Z"}, {"type", "movie"}, {"movie", m}});
    ++rank;
  };
  // The order is two films, the series, then two more films, which gives ranks 1 to 5.
  addMovie(f[0]);
  addMovie(f[1]);
  items.push_back({{"rank", rank}, {"id", 1000 + rank}, {"listed_at", "2024-03-02T10:00:00.000Z"}, {"type", "show"},
                   {"show", show("Game of Thrones", 2011, 1390, "game-of-thrones", "tt0944947", 1399)}});
  ++rank;
  addMovie(f[2]);
  addMovie(f[3]);
  return items;
}

// Only checks that the trakt-api-key header is present; any non-empty value passes. On failure it
// writes a 403 and returns false, so callers must return at once.
bool authorized(const httplib::Request& req, httplib::Response& res) {
  if (!req.get_header_value("trakt-api-key").empty()) return true;
  sendJSON(res, R"({"error":"Forbidden - invalid API key or unapproved app"})", 403);
  return false;
}

// Falls back to orDefault when the parameter is absent or when stoi throws. For example, "abc"
// gives orDefault, while "12x" gives 12 because stoi stops at the first non-digit.
int intParam(const httplib::Request& req, const std::string& name, int orDefault) {
  try {
    return std::stoi(param(req, name, std::to_string(orDefault)));
  } catch (const std::exception&) {
    return orDefault;
  }
}

// Trakt pages with "page" and "limit" and reports the paging in headers.
json::array page(const json::array& all, const httplib::Request& req, httplib::Response& res) {
  // Both values are clamped to at least 1, so limit=0 or page=-3 behave like 1.
  int limit = std::max(1, intParam(req, "limit", 10));
  int pageNumber = std::max(1, intParam(req, "page", 1));
  json::array out;
  // Copying starts at (page-1)*limit. With 6 items, page 2 and limit 4 copy indices 4 and 5. A
  // start past the end yields an empty page, but the headers are still set.
  for (std::size_t i = static_cast<std::size_t>((pageNumber - 1) * limit); i < all.size() && out.size() < static_cast<std::size_t>(limit); ++i)
    out.push_back(all[i]);
  res.set_header("X-Pagination-Page", std::to_string(pageNumber));
  res.set_header("X-Pagination-Limit", std::to_string(limit));
  // Ceiling division: 6 items with limit 4 give (6+3)/4 = 2 pages.
  res.set_header("X-Pagination-Page-Count", std::to_string((all.size() + limit - 1) / limit));
  res.set_header("X-Pagination-Item-Count", std::to_string(all.size()));
  return out;
}

// An empty list admits everything. Tokens are compared exactly against the singular or plural
// form, so "movies" matches type "movie", but " movie" with a leading space does not.
bool typeWanted(const std::string& types, const std::string& type) {
  if (types.empty()) return true;
  std::string plural = type + "s";
  std::size_t start = 0;
  while (start <= types.size()) {
    auto comma = types.find(',', start);
    std::string t = types.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (t == type || t == plural) return true;
    // The last token has no comma after it, so the loop stops here; otherwise it resumes just past
    // the comma.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

// Series get one fixed summary whatever the id. Films get the full summary only for the imdb id of
// the first entry in films(); any other id gets the short trakt-and-imdb summary.
json::object ratings(const std::string& kind, const std::string& imdb) {
  if (kind == "shows") {
    // Series carry no Metacritic score.
    return {{"trakt", {{"rating", 9.0}, {"votes", 54012}, {"distribution", {{"10", 30000}, {"9", 12000}}}}},
            {"tmdb", {{"rating", 8.4}, {"votes", 23000}}},
            {"imdb", {{"rating", 9.2}, {"votes", 2300000}}},
            {"rotten_tomatoes", {{"rating", 89}, {"user_rating", 85}}}};
  }
  if (imdb == "tt0133093")
    return {{"trakt", {{"rating", 8.5}, {"votes", 61234}, {"distribution", {{"10", 20000}, {"9", 18000}}}}},
            {"tmdb", {{"rating", 8.2}, {"votes", 25000}}},
            {"imdb", {{"rating", 8.7}, {"votes", 2100000}}},
            {"metascore", {{"rating", 73}, {"link", "https://www.metacritic.com/movie/the-matrix"}}},
            {"rotten_tomatoes", {{"rating", 83}, {"user_rating", 85}}}};
  return {{"trakt", {{"rating", 7.9}, {"votes", 1200}}}, {"imdb", {{"rating", 7.5}, {"votes", 45000}}}};
}

void install(httplib::Server& server, const RouteContext& context) {
  const std::string p = context.prefix;

  // Group 1 is movies or shows and group 2 is the tt-prefixed id. Ids that match no known title
  // still answer 200 with the fallback summary.
  server.Get(p + R"((movies|shows)/(tt\d+)/ratings)", [](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    sendJSON(res, json::serialize(ratings(req.matches[1].str(), req.matches[2].str())));
  });

  // Group 1 captures the whole listing name, such as "watched/weekly". Every watched period falls
  // to the final branch and returns the same counts.
  server.Get(p + R"(movies/(trending|anticipated|boxoffice|watched/(?:weekly|monthly|yearly|all)))",
             [](const httplib::Request& req, httplib::Response& res) {
               if (!authorized(req, res)) return;
               std::string listing = req.matches[1].str();
               json::array all;
               int n = 0;
               for (auto& m : films()) {
                 ++n;
                 // Counts fall with position n. For trending, the first film has 93 watchers and
                 // the sixth has 58.
                 if (listing == "trending") all.push_back({{"watchers", 100 - n * 7}, {"movie", m}});
                 else if (listing == "anticipated") all.push_back({{"list_count", 5000 - n * 300}, {"movie", m}});
                 else if (listing == "boxoffice") all.push_back({{"revenue", 90000000 - n * 1000000}, {"movie", m}});
                 else all.push_back({{"watcher_count", 9000 - n}, {"play_count", 20000 - n}, {"collected_count", 3000 - n}, {"movie", m}});
               }
               // The whole array is built first; page() then slices it and sets the pagination
               // headers before the body is sent.
               sendJSON(res, json::serialize(page(all, req, res)));
             });

  server.Get(p + R"(lists/(\d+)/items)", [](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    // Only this one list id exists; any other id gets a 404.
    if (req.matches[1].str() != "26885014") return sendJSON(res, R"({"error":"list not found"})", 404);
    std::string types = param(req, "type");
    json::array wanted;
    for (const auto& item : listItems())
      if (typeWanted(types, std::string(item.as_object().at("type").as_string()))) wanted.push_back(item);
    sendJSON(res, json::serialize(page(wanted, req, res)));
  });
}

// Registration runs during static initialisation, through the initialiser of this constant.
const bool registered = registerService({"trakt", servicePrefix("trakt"), install});

}  // namespace
}  // namespace sandbox
