/*
 * Keeps whole responses in memory by key, each with an expiry, in a list ordered by use plus a map
 * from key to list position. One mutex guards both, and the byte total counts key, body and header
 * text.
 */
#include "netlace/cache.hpp"

namespace netlace {

std::optional<CachedResponse> ResponseCache::lookup(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  // An expired entry is removed as soon as it is found, so lookups also prune the cache.
  if (it->second->expiry <= now) {
    evictLocked(it->second);
    return std::nullopt;
  }
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->response;
}

void ResponseCache::store(const std::string& key, CachedResponse response, Clock::time_point expiry) {
  std::size_t bytes = key.size() + response.body.size();
  for (const auto& [k, v] : response.headers) bytes += k.size() + v.size();
  std::lock_guard lock(mutex_);
  // An older answer for the same key goes first, even when the new one is then refused by the
  // quarter rule.
  if (auto it = index_.find(key); it != index_.end()) evictLocked(it->second);
  // One answer may not push out more than a quarter of the cache.
  if (bytes > capacity_ / 4) return;
  while (bytes_ + bytes > capacity_ && !lru_.empty()) evictLocked(std::prev(lru_.end()));
  lru_.push_front(Entry{key, std::move(response), expiry, bytes});
  index_[key] = lru_.begin();
  bytes_ += bytes;
}

// Callers must hold the mutex.
void ResponseCache::evictLocked(std::list<Entry>::iterator it) {
  bytes_ -= it->bytes;
  index_.erase(it->key);
  lru_.erase(it);
}

void ResponseCache::removeAll() {
  std::lock_guard lock(mutex_);
  lru_.clear();
  index_.clear();
  bytes_ = 0;
}

std::size_t ResponseCache::sizeBytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t ResponseCache::count() const {
  std::lock_guard lock(mutex_);
  return lru_.size();
}

}  // namespace netlace
