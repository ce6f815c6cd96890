#pragma once
// The transfer engine: one thread drives a libcurl multi handle, so many exchanges are in flight
// without a thread each. Rate-limit waits and retry backoff are timers on that thread.

#include "netlace/cache.hpp"
#include "netlace/session.hpp"

#include <functional>
#include <memory>

namespace netlace {

class Engine {
 public:
  Engine(const SessionOptions& options, ResponseCache& cache, std::function<std::chrono::system_clock::time_point()> now);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void submit(PreparedRequest request, bool skipCache, std::function<void(ExchangeOutcome)> done);
  // Requests submitted afterwards use this disk cache (or none).
  void setDiskCache(std::shared_ptr<DiskCache> disk);
  void setRefreshCache(bool refresh);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace netlace
