#pragma once
// A small broadcast of named notifications. Observers run on the thread that posts, so a post
// made on the main queue reaches every observer on the main queue.

#include "baseworks/json.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantry {

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender, when there is one
  baseworks::JSONDictionary userInfo;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  using ObserverID = std::uint64_t;

  // The process's default centre, created on first use.
  static NotificationCenter& defaultCenter();

  ObserverID addObserver(std::string name, Observer observer);
  void removeObserver(ObserverID id);
  // Calls every observer of the name, in the order they were added; an observer may add or remove
  // observers while it runs (the change applies to the next post).
  void post(const Notification& notification);
  void post(const std::string& name) { post(Notification{name, nullptr, {}}); }

 private:
  struct Entry {
    ObserverID id;
    std::string name;
    std::shared_ptr<const Observer> observer;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  ObserverID next_ = 1;
};

// Removes its observer when it goes away.
class NotificationObservation {
 public:
  NotificationObservation() = default;
  NotificationObservation(NotificationCenter& center, std::string name, NotificationCenter::Observer observer);
  ~NotificationObservation();
  NotificationObservation(NotificationObservation&& other) noexcept;
  NotificationObservation& operator=(NotificationObservation&& other) noexcept;
  NotificationObservation(const NotificationObservation&) = delete;
  NotificationObservation& operator=(const NotificationObservation&) = delete;

 private:
  NotificationCenter* center_ = nullptr;
  NotificationCenter::ObserverID id_ = 0;
};

}  // namespace vantry
