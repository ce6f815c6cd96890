// The backend's read-only presentation functions: the avatar catalogue ("avatar-fetch", version 2)
// and the home-screen discovery sections ("media-discovery", version 3). The discovery sample keeps a
// section of a kind clients do not support and one without "is_adult": clients drop both.
#include "sandbox/server.hpp"

#include <boost/json.hpp>

#include <string>

namespace sandbox {
namespace {

// Accepts any Authorization header that starts with "Bearer " and has at least one more character;
// the token itself is not checked. "Bearer " alone is 7 characters and fails, "Bearer x" passes.
bool authorized(const httplib::Request& req) {
  auto auth = req.get_header_value("Authorization");
  return auth.rfind("Bearer ", 0) == 0 && auth.size() > 7;
}

// Builds the catalogue as JSON on every call: a "sections" array in which each section has a
// url_base and rows of avatars, so a client forms an image address by joining url_base and
// image_path.
std::string avatars(const RouteContext& context) {
  using boost::json::array;
  using boost::json::object;
  // Concatenated directly, so the separator between baseURL and "storage/" depends on how baseURL
  // ends.
  const std::string storage = context.baseURL + "storage/v1/object/public/";
  auto avatar = [](const char* path, const char* color) { return object{{"image_path", path}, {"color", color}}; };
  array sections{
      object{{"title", "Classics"},
             {"url_base", storage + "avatars/classics/"},
             {"avatar_rows", array{array{avatar("popcorn.png", "#F5C26B"), avatar("clapper.png", "#AC92B4"),
                                         avatar("reel.png", "#4FC1E9")},
                                   array{avatar("ticket.png", "#ED5565"), avatar("projector.png", "#A0D468")}}}},
      // No title; the base ends without "/" and the paths carry it.
      object{{"url_base", storage + "avatars/kids"},
             {"avatar_rows", array{array{avatar("/rocket.png", "#FFCE54"), avatar("/robot.png", "#48CFAD")}}}},
  };
  return boost::json::serialize(object{{"sections", std::move(sections)}});
}

// Kept as raw JSON text rather than built through boost::json, so the mixed shapes (is_adult as 0,
// "0" or 2, ids that mix numbers and texts, a section without sort) reach clients exactly as
// written.
std::string discovery(const RouteContext& context) {
  const std::string images = context.baseURL + "storage/v1/object/public/discovery/";
  std::string body = R"J([
{"title":"Action Blockbusters","is_adult":0,"image_url":"IMAGES/action-blockbusters.jpg","sort":"popularity.desc",
 "type":"local_genres","criteria":{"ids":[28,12]}},
{"title":"Pixar & Friends","is_adult":"0","image_url":"IMAGES/animation-studios.png","sort":"releaseDate.asc",
 "type":"local_companies","criteria":{"ids":[3,"521"]}},
{"title":"Time Travel","is_adult":0,"image_url":"IMAGES/time-travel.jpg",
 "type":"local_keywords","criteria":{"ids":["time travel","time loop"]}},
{"title":"Editors' Picks","is_adult":0,"image_url":"IMAGES/editors-picks.jpg","sort":"popularity",
 "type":"remote_tmdb-list","criteria":{"id":8265}},
{"title":"Trending on Trakt","is_adult":0,"image_url":"IMAGES/trakt-trending.jpg","sort":"releaseDate.desc.extra",
 "type":"remote_trakt-generic","criteria":{"path":"movies/trending","params":{"extended":"full","limit":20}}},
{"title":"Top Rated Horror","is_adult":2,"image_url":"IMAGES/horror.jpg",
 "type":"remote__trakt-list","criteria":{"id":1234567}},
{"title":"Most Watched","is_adult":0,"image_url":"IMAGES/most-watched.jpg",
 "type":"remote_trakt-generic","criteria":{"path":"movies/watched/weekly"}},
{"title":"Rated PG","is_adult":0,"image_url":"IMAGES/pg.jpg",
 "type":"local_certifications","criteria":{"ids":["PG"]}},
{"title":"Broken Row","image_url":"IMAGES/broken.jpg","type":"local_genres","criteria":{"ids":[18]}}
])J";
  // Replaces every "IMAGES/" placeholder with the images prefix, and each search resumes at the
  // spot just replaced. Example: "IMAGES/pg.jpg" becomes baseURL +
  // "storage/v1/object/public/discovery/pg.jpg".
  for (std::size_t at = body.find("IMAGES/"); at != std::string::npos; at = body.find("IMAGES/", at))
    body.replace(at, 7, images);
  return body;
}

// Both functions sit under prefix + "functions/v1/", with the version in the path. Each lambda
// holds its own copy of context and answers 401 with a JSON message when the bearer check fails.
void install(httplib::Server& server, const RouteContext& context) {
  const std::string base = context.prefix + "functions/v1/";
  server.Get(base + "v2_avatar-fetch", [context](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return sendJSON(res, R"({"msg":"Invalid JWT"})", 401);
    sendJSON(res, avatars(context));
  });
  server.Get(base + "v3_media-discovery", [context](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return sendJSON(res, R"({"msg":"Invalid JWT"})", 401);
    sendJSON(res, discovery(context));
  });
}

// The call runs during static initialisation of this file; the bool only holds its result.
const bool registered = registerService({"backend", servicePrefix("backend"), install});

}  // namespace
}  // namespace sandbox
