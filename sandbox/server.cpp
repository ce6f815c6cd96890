/*
 * Hosts the sandbox. Route sets add themselves to a process-wide list while globals are
 * initialised. Server::start binds a loopback port and installs every registered set under its
 * service prefix, with URLs built from that port. It then serves on a background thread until
 * stop. Each service name has a fixed path prefix, and asking for an unknown name throws. The
 * helpers below are shared by the route sets: JSON replies, parameter defaults, and conditional
 * GET with entity tags and dates.
 */
#include "sandbox/server.hpp"

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace sandbox {

namespace {
// Function-local statics exist from their first call, so registerService works from other files'
// global initialisers whatever their order.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::vector<ServiceRoutes>& registry() {
  static std::vector<ServiceRoutes> r;
  return r;
}
}  // namespace

bool registerService(ServiceRoutes routes) {
  std::lock_guard lock(registryMutex());
  registry().push_back(std::move(routes));
  return true;
}

// Returns a copy so that installing routes runs without holding the lock.
std::vector<ServiceRoutes> registeredServices() {
  std::lock_guard lock(registryMutex());
  return registry();
}

const std::vector<std::string>& serviceNames() {
  static const std::vector<std::string> names = {"backend", "iptv",   "putio",         "putio-upload", "tmdb",
                                                 "tmdb-image", "trakt", "opensubtitles", "web",          "referral"};
  return names;
}

std::string servicePrefix(const std::string& name) {
  static const std::map<std::string, std::string> prefixes = {
      {"backend", "/backend/"},         {"iptv", "/iptv/"},           {"putio", "/putio/v2/"},
      {"putio-upload", "/putio-upload/v2/"}, {"tmdb", "/tmdb/3/"},    {"tmdb-image", "/tmdb-image/t/p/"},
      {"trakt", "/trakt/"},             {"opensubtitles", "/opensubtitles/api/v1/"},
      {"web", "/web/"},                 {"referral", "/referral/"}};
  auto it = prefixes.find(name);
  if (it == prefixes.end()) throw std::invalid_argument("unknown service \"" + name + "\"");
  return it->second;
}

Server::Server() : server_(std::make_unique<httplib::Server>()) {}

Server::~Server() { stop(); }

void Server::start(int port) {
  if (thread_.joinable()) throw std::logic_error("the sandbox is already running");
  server_->set_keep_alive_max_count(1000);
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_->set_tcp_nodelay(true);
  // The library listens with a backlog of 5: bursts of connections would wait for SYN retries.
  // Keep the listening socket and widen its backlog once bound.
  auto listener = std::make_shared<int>(-1);
  // Runs on the socket the server creates for binding and records it, so its backlog can be
  // widened after the bind.
  server_->set_socket_options([listener](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listener = sock;
  });
  // Request bodies of up to 256 MiB are accepted.
  server_->set_payload_max_length(256u << 20);
  // Port 0 picks a free port. bind_to_any_port returns a negative value on failure, which the
  // check below catches.
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
    port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error("cannot bind a port on 127.0.0.1");
  if (*listener >= 0) ::listen(*listener, 1024);
  // Routes are installed after binding because each context holds URLs that need the chosen port.
  for (const auto& service : registeredServices()) {
    RouteContext context{service.prefix, rootURL() + service.prefix, rootURL()};
    service.install(*server_, context);
  }
  // cpp-httplib compresses plain "application/json" with brotli at its slowest setting when the
  // client accepts it (a large listing then takes most of a second); naming the charset keeps the
  // sandbox's answers uncompressed, while routes that want gzip set Content-Encoding themselves.
  server_->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.get_header_value("Content-Type") == "application/json") {
      res.set_header("Content-Type", "application/json; charset=utf-8");
    }
  });
  server_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // Fills only bodies the route left empty, so a route's own error answer is kept.
    if (res.body.empty()) sendJSON(res, R"({"error":"not found in the sandbox"})", res.status);
  });
  // start returns only once the server is running, so requests can follow at once.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stops serving and joins the thread. The destructor calls it too, and a later call finds no
// thread to join.
void Server::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Blocks until the server stops from another thread, without stopping it.
void Server::wait() {
  if (thread_.joinable()) thread_.join();
}

std::string Server::rootURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string Server::serviceURL(const std::string& name) const { return rootURL() + servicePrefix(name); }

std::map<std::string, std::string> Server::serviceURLs() const {
  std::map<std::string, std::string> out;
  for (const auto& name : serviceNames()) out[name] = serviceURL(name);
  return out;
}

void sendJSON(httplib::Response& res, const std::string& body, int status) {
  res.status = status;
  res.set_content(body, "application/json");
}

std::string param(const httplib::Request& req, const std::string& name, const std::string& orDefault) {
  return req.has_param(name) ? req.get_param_value(name) : orDefault;
}

// Produces a quoted 16-digit hex strong tag, so equal representations always get equal tags.
std::string entityTag(std::string_view representation) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : representation) hash = (hash ^ c) * 0x100000001b3ull;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return buffer;
}

std::string httpDate(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buffer;
}

namespace {

// Whether an If-None-Match list names the tag; weak comparison, as for GET.
bool tagListed(std::string_view list, std::string_view etag) {
  // W/ prefixes are dropped on both sides and * matches anything. Example: the list W/"a", "b"
  // holds the tag "b" at its second entry.
  auto opaque = [](std::string_view tag) { return tag.substr(0, 2) == "W/" ? tag.substr(2) : tag; };
  etag = opaque(etag);
  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && (list[at] == ' ' || list[at] == '\t' || list[at] == ',')) ++at;
    if (at >= list.size()) break;
    if (list[at] == '*') return true;
    std::size_t start = at;
    if (list.substr(at, 2) == "W/") at += 2;
    if (at >= list.size() || list[at] != '"') return false;  // malformed: not a match
    std::size_t close = list.find('"', at + 1);
    if (close == std::string_view::npos) return false;
    if (opaque(list.substr(start, close + 1 - start)) == etag) return true;
    at = close + 1;
  }
  return false;
}

// Accepts only the exact date form with nothing after it, read as UTC.
std::optional<std::time_t> parseHTTPDate(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end != '\0') return std::nullopt;
  return timegm(&tm);
}

}  // namespace

// Always sets ETag and Last-Modified, then answers 304 with an empty body when the validator
// holds. If-Modified-Since is read only without If-None-Match, and it holds when the resource is
// no newer than the given second.
bool answeredNotModified(const httplib::Request& req, httplib::Response& res, const std::string& etag,
                         std::time_t lastModified) {
  res.set_header("ETag", etag);
  res.set_header("Last-Modified", httpDate(lastModified));
  bool holds = false;
  if (req.has_header("If-None-Match")) {
    holds = tagListed(req.get_header_value("If-None-Match"), etag);
  } else if (req.has_header("If-Modified-Since")) {
    auto since = parseHTTPDate(req.get_header_value("If-Modified-Since"));
    holds = since && lastModified <= *since;
  }
  if (holds) {
    res.status = 304;
    res.body.clear();
  }
  return holds;
}

}  // namespace sandbox
