// The product web API as the sandbox serves it: television sign-in by code, download options,
// avatars and the login page. Any non-empty "secret" is accepted.
#include "sandbox/server.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <string>

namespace sandbox {
namespace {

namespace json = boost::json;

// Any non-empty "secret" parameter passes; otherwise it sends a 401 and returns false.
bool hasSecret(const httplib::Request& req, httplib::Response& res) {
  if (!param(req, "secret").empty()) return true;
  sendJSON(res, R"({"error":"invalid secret"})", 401);
  return false;
}

// Each char is passed to tolower through unsigned char, because a negative char value is not a
// valid argument to tolower.
std::string lowercased(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// issued is seeded with one fixed code, so an exchange can succeed without a prior request. next
// numbers the codes that are handed out.
struct TVTokens {
  std::mutex mutex;
  std::set<std::string> issued{"sandbox-tv-token"};
  int next = 1;
};

struct Option {
  const char* title;
  const char* type;
  // Size in bytes.
  double size;
  const char* popularity;
};

const Option kOptions[] = {
    {"The Matrix 1999 1080p BluRay x264", "movie", 10737418240.0, "high"},
    {"The Matrix 1999 720p WEB-DL", "movie", 4294967296.0, "medium"},
    {"The Matrix 1999 2160p UHD HDR", "movie", 53687091200.0, "low"},
    {"Game of Thrones S01E01 720p HDTV", "episode", 1181116006.0, "high"},
    {"Game of Thrones S01E01 1080p WEB", "episode", 2684354560.0, "medium"},
};

void install(httplib::Server& server, const RouteContext& context) {
  const std::string p = context.prefix;
  auto tokens = std::make_shared<TVTokens>();
  const std::string pageBase = context.baseURL;

  server.Post(p + "request-tv-token", [tokens, pageBase](const httplib::Request& req, httplib::Response& res) {
    if (!hasSecret(req, res)) return;
    std::string token;
    {
      std::lock_guard lock(tokens->mutex);
      // next is read and advanced under the lock, so concurrent requests never share a code. The
      // first request gets TV100001.
      token = "TV" + std::to_string(100000 + tokens->next++);
      tokens->issued.insert(token);
    }
    // The url sends the phone to the tv page below, carrying the same code.
    json::object answer{{"token", token}, {"url", pageBase + "tv?code=" + token}};
    sendJSON(res, json::serialize(answer));
  });

  // The sandbox treats every issued code as approved on the phone at once.
  server.Get(p + "exchange-tokens/(.+)", [tokens](const httplib::Request& req, httplib::Response& res) {
    if (!hasSecret(req, res)) return;
    // The capture takes the rest of the path, slashes included.
    std::string token = req.matches[1].str();
    bool known;
    {
      std::lock_guard lock(tokens->mutex);
      known = tokens->issued.count(token) > 0;
    }
    if (!known) return sendJSON(res, R"({"error":"unknown or expired token"})", 404);
    // The access token is derived from the code, so repeated exchanges of one code return the same
    // token.
    sendJSON(res, json::serialize(json::object{{"access_token", "sandbox-access-" + token}}));
  });

  server.Get(p + "download-options", [](const httplib::Request& req, httplib::Response& res) {
    if (!hasSecret(req, res)) return;
    // Only the presence of an access token is checked.
    if (param(req, "access_token").empty()) return sendJSON(res, R"({"error":"a Put.io access token is required"})", 401);
    std::string type = param(req, "content_type");
    if (type != "movie" && type != "episode") return sendJSON(res, R"({"error":"content_type must be movie or episode"})", 400);
    // Matching is a case-insensitive substring test, and an empty query returns every option of
    // the requested type.
    std::string query = lowercased(param(req, "query"));
    json::array content;
    for (const auto& o : kOptions) {
      if (type != o.type) continue;
      if (!query.empty() && lowercased(o.title).find(query) == std::string::npos) continue;
      std::string slug = o.title;
      // Spaces become dots, so "The Matrix 1999 720p WEB-DL" becomes
      // "The.Matrix.1999.720p.WEB-DL". The btih value is std::hash of that slug, and std::hash
      // output is implementation-specific.
      std::replace(slug.begin(), slug.end(), ' ', '.');
      content.push_back({{"title", o.title},
                         {"size", o.size},
                         {"url", "magnet:?xt=urn:btih:" + std::to_string(std::hash<std::string>{}(slug)) + "&dn=" + slug},
                         {"popularity", o.popularity}});
    }
    sendJSON(res, json::serialize(json::object{{"content", content}}));
  });

  // Returns 3 themed rows of 4 urls each. "version" echoes the parameter and defaults to "1".
  server.Get(p + "avatars", [pageBase](const httplib::Request& req, httplib::Response& res) {
    if (!hasSecret(req, res)) return;
    json::array rows;
    const char* themes[] = {"animals", "space", "retro"};
    for (const char* theme : themes) {
      json::array row;
      for (int i = 1; i <= 4; ++i)
        row.push_back(json::object{{"url", pageBase + "static/avatars/" + theme + "-" + std::to_string(i) + ".png"}});
      rows.push_back(row);
    }
    sendJSON(res, json::serialize(json::object{{"avatars", rows}, {"version", param(req, "version", "1")}}));
  });

  // The page a phone opens to approve a TV code.
  server.Get(p + "tv", [](const httplib::Request& req, httplib::Response& res) {
    std::string code;
    // Only alphanumeric characters are kept, so the code can be placed into the HTML without
    // escaping. This route asks for no secret.
    for (char c : param(req, "code"))
      if (std::isalnum(static_cast<unsigned char>(c))) code += c;
    res.set_content("<!doctype html><title>Approve TV</title><h1>Approve code " + code + " (sandbox)</h1>", "text/html");
  });

  // Unlike the tv page, the login page requires a secret.
  server.Get(p + "login", [](const httplib::Request& req, httplib::Response& res) {
    if (!hasSecret(req, res)) return;
    res.set_content("<!doctype html><title>Sign in</title><h1>Sign in to Vantry (sandbox)</h1>", "text/html");
  });
}

// Registration runs during static initialisation, through the initialiser of this constant.
const bool registered = registerService({"web", servicePrefix("web"), install});

}  // namespace
}  // namespace sandbox
