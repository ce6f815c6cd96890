#pragma once
// The in-memory response cache: complete 2xx bodies only, with a lifetime each, bounded in bytes
// (least recently used entries leave first).

#include "netlace/request.hpp"

#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace netlace {

struct CachedResponse {
  int statusCode = 200;
  Headers headers;
  std::string body;
};

class ResponseCache {
 public:
  using Clock = std::chrono::system_clock;
  explicit ResponseCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

  std::optional<CachedResponse> lookup(const std::string& key, Clock::time_point now);
  void store(const std::string& key, CachedResponse response, Clock::time_point expiry);
  void removeAll();
  std::size_t sizeBytes() const;
  std::size_t count() const;

 private:
  struct Entry {
    std::string key;
    CachedResponse response;
    Clock::time_point expiry;
    std::size_t bytes;
  };
  void evictLocked(std::list<Entry>::iterator it);

  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t bytes_ = 0;
};

}  // namespace netlace
