#pragma once
// Small thread-safe in-memory stores.

#include "baseworks/json.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace baseworks {

// A type with a stable text identifier.
template <class T>
concept Identifiable = requires(const T& t) {
  { t.identifier() } -> std::convertible_to<std::string>;
};

// A cache that can describe and empty itself.
class CacheDumpable {
 public:
  virtual ~CacheDumpable() = default;
  virtual std::size_t count() const = 0;
  virtual void removeAll() = 0;
  // A JSON summary for diagnostics: the number of entries and their identifiers.
  virtual JSONValue dump() const = 0;
};

// A dictionary safe for get and set by key from several threads.
template <class Key, class Value>
class SynchronizedDictionary {
 public:
  std::optional<Value> get(const Key& key) const {
    std::shared_lock lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  void set(const Key& key, Value value) {
    std::unique_lock lock(mutex_);
    map_.insert_or_assign(key, std::move(value));
  }
  void remove(const Key& key) {
    std::unique_lock lock(mutex_);
    map_.erase(key);
  }
  // Returns the stored value, creating it with make() first when absent; atomic as a whole, so two
  // simultaneous first calls for one key share a single value.
  template <class Make>
  Value getOrInsert(const Key& key, Make&& make) {
    {
      std::shared_lock lock(mutex_);
      auto it = map_.find(key);
      if (it != map_.end()) return it->second;
    }
    std::unique_lock lock(mutex_);
    auto it = map_.find(key);
    if (it != map_.end()) return it->second;
    return map_.emplace(key, make()).first->second;
  }
  std::size_t count() const {
    std::shared_lock lock(mutex_);
    return map_.size();
  }
  std::map<Key, Value> snapshot() const {
    std::shared_lock lock(mutex_);
    return {map_.begin(), map_.end()};
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<Key, Value> map_;
};

// An in-memory store of values of one type keyed by their identifier, guarded by its own lock.
template <Identifiable T>
class ObjectStorage : public CacheDumpable {
 public:
  void store(const T& value) {
    std::unique_lock lock(mutex_);
    values_.insert_or_assign(std::string(value.identifier()), value);
  }
  void store(const std::vector<T>& values) {
    std::unique_lock lock(mutex_);
    for (const auto& v : values) values_.insert_or_assign(std::string(v.identifier()), v);
  }
  std::optional<T> object(const std::string& identifier) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(identifier);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void remove(const std::string& identifier) {
    std::unique_lock lock(mutex_);
    values_.erase(identifier);
  }
  std::vector<T> allObjects() const {
    std::shared_lock lock(mutex_);
    std::vector<T> out;
    out.reserve(values_.size());
    for (const auto& [k, v] : values_) out.push_back(v);
    return out;
  }
  std::size_t count() const override {
    std::shared_lock lock(mutex_);
    return values_.size();
  }
  void removeAll() override {
    std::unique_lock lock(mutex_);
    values_.clear();
  }
  JSONValue dump() const override {
    std::shared_lock lock(mutex_);
    JSONArray ids;
    for (const auto& [k, v] : values_) ids.emplace_back(k);
    return JSONDictionary{{"count", values_.size()}, {"identifiers", std::move(ids)}};
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, T> values_;
};

}  // namespace baseworks
