/*
 * Serves hand-written replies on 127.0.0.1. The constructor binds to a system-chosen port, reads
 * that port back and starts a thread running serve(). serve() handles one connection at a time: it
 * reads up to the end of the header, passes the head to the respond callback, writes the returned
 * bytes and closes. The destructor sets stopping_ and shuts the listener, so the loop sees the
 * flag within one poll period before the join.
 */
#include "testing/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

RawServer::RawServer(std::function<std::string(const std::string&)> respond) : respond_(std::move(respond)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for any free port; getsockname below reports which one it chose.
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  // serve() checks this flag each time a 50 ms poll returns without a connection.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string RawServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

void RawServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The timeout bounds how long the loop can miss a stop request.
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    // Counted at accept, before any bytes are read, so tests can see how many connections a client
    // opened, even ones that sent nothing.
    ++connections_;
    std::string head;
    char buffer[4096];
    // Reading ends at a blank line or when the peer closes or fails. Body bytes that arrive in the
    // same reads stay in head and are passed on too.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    std::string answer = respond_(head);
    std::size_t sent = 0;
    while (sent < answer.size()) {
      // MSG_NOSIGNAL turns a write to a peer that already closed into an error return instead of
      // SIGPIPE ending the test process.
      ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }
}

}  // namespace testing_support
