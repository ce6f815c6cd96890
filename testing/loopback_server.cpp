#include "testing/loopback_server.hpp"

#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <chrono>
#include <stdexcept>
#include <thread>

#ifndef VANTRY_SOURCE_DIR
#error "VANTRY_SOURCE_DIR must be defined"
#endif

namespace testing_support {

LoopbackServer::LoopbackServer() = default;

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
  // A pool of 32 workers lets many concurrent test requests be served at once rather than
  // queueing.
  server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_.set_tcp_nodelay(true);
  // The library listens with a backlog of 5: bursts of connections would wait for SYN retries.
  // Keep the listening socket and widen its backlog once bound.
  auto listener = std::make_shared<int>(-1);
  // The callback gets the socket the library creates for binding, so its descriptor is captured
  // here; the shared_ptr outlives the copies the library keeps of the lambda.
  server_.set_socket_options([listener](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listener = sock;
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
  // A second listen call on the already bound socket replaces the library's backlog with 1024.
  if (*listener >= 0) ::listen(*listener, 1024);
  // The thread runs the accept loop; the wait below keeps tests from connecting before serving has
  // begun.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
  server_.stop();
  // Because of the joinable check, stop can run again (as from the destructor after an explicit
  // stop) or without a prior start.
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string readSourceFile(const std::string& relativePath) {
  // Binary mode returns the file's bytes unchanged, including line endings.
  std::ifstream in(std::string(VANTRY_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open test file " + relativePath);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace testing_support
