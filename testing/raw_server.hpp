#pragma once
// A TCP server on 127.0.0.1 that answers every connection with fixed bytes, for answers no proper
// HTTP server would send (short bodies, broken chunking, a connection closed mid-body).

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

class RawServer {
 public:
  // `respond` gets the request head and returns the bytes to write; the connection then closes.
  explicit RawServer(std::function<std::string(const std::string& requestHead)> respond);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  int connections() const { return connections_.load(); }

 private:
  void serve();
  std::function<std::string(const std::string&)> respond_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace testing_support
