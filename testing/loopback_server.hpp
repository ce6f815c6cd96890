#pragma once
// A real HTTP server on 127.0.0.1 for tests: handlers are added before start(); the port is picked
// by the system.

#include <httplib.h>

#include <string>
#include <thread>

namespace testing_support {

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& http() { return server_; }
  void start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by path.
  std::string url(const std::string& path = "/") const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Reads a file that sits in the source tree (path relative to the repository root).
std::string readSourceFile(const std::string& relativePath);

}  // namespace testing_support
