#pragma once
// The local sandbox: one HTTP server on 127.0.0.1 that speaks every service's protocol, each under a
// path prefix of its own, with sample data. Service route sets register themselves at start-up.

#include <httplib.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sandbox {

// What a route set is given when a server starts.
struct RouteContext {
  std::string prefix;   // for example "/putio/v2/"
  std::string baseURL;  // "http://127.0.0.1:PORT" + prefix
  std::string rootURL;  // "http://127.0.0.1:PORT"
};

struct ServiceRoutes {
  std::string name;    // backend, iptv, putio, putio-upload, tmdb, tmdb-image, trakt, opensubtitles, web, referral
  std::string prefix;  // begins and ends with "/"
  // Adds the service's handlers; state lives in what the handlers capture, one copy per server.
  std::function<void(httplib::Server&, const RouteContext&)> install;
};

// Called from a static initialiser in each service's route file; returns true.
bool registerService(ServiceRoutes routes);
std::vector<ServiceRoutes> registeredServices();
// The path prefix of a service by name, whether or not its routes are registered.
std::string servicePrefix(const std::string& name);
const std::vector<std::string>& serviceNames();

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 (port 0: the system picks one) and serves on a thread of its own.
  void start(int port = 0);
  void stop();
  int port() const { return port_; }
  std::string rootURL() const;
  std::string serviceURL(const std::string& name) const;
  // Name to base address of every service.
  std::map<std::string, std::string> serviceURLs() const;
  // Blocks until stop() is called from elsewhere.
  void wait();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// Small helpers for route files.
void sendJSON(httplib::Response& res, const std::string& body, int status = 200);
std::string param(const httplib::Request& req, const std::string& name, const std::string& orDefault = "");

// A quoted strong entity tag: a digest of what makes one representation (its bytes, or the options
// that generate them).
std::string entityTag(std::string_view representation);
// An HTTP date (IMF-fixdate, "Mon, 01 Jan 2024 00:00:00 GMT").
std::string httpDate(std::time_t when);
// Gives an answer its validators (ETag, Last-Modified). When the request's If-None-Match (or, when
// it has none, If-Modified-Since) shows the client holds this answer already, makes the answer a
// 304 with no body and returns true: the route then adds nothing.
bool answeredNotModified(const httplib::Request& req, httplib::Response& res, const std::string& etag,
                         std::time_t lastModified);

// Generated Xtream lists of the shapes providers send, for benchmarks: "get_vod_streams" answers of
// `count` films and "get_live_streams" answers of `count` channels, the same for the same seed.
std::string generatedFilmList(std::size_t count, std::uint64_t seed);
std::string generatedLiveList(std::size_t count, std::uint64_t seed);

}  // namespace sandbox
