/*
 * Keeps named observers in a mutex-guarded list and calls the matching ones when a name is posted.
 * Each observer is held through a shared_ptr, so a post can copy the matching ones and call them
 * outside the lock. NotificationObservation ties an observer's removal to an object's lifetime and
 * passes that duty along when moved.
 */
#include "vantry/putio/notification_center.hpp"

#include <algorithm>

namespace vantry {

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never deleted, so no destructor runs at exit; the function-local static makes creation on
  // first use happen once, even across threads.
  static auto* center = new NotificationCenter();  // lives until exit: posts may come late
  return *center;
}

NotificationCenter::ObserverID NotificationCenter::addObserver(std::string name, Observer observer) {
  std::lock_guard lock(mutex_);
  // IDs start at 1 and only grow, so 0, the value an empty observation holds, never names a real
  // observer.
  ObserverID id = next_++;
  entries_.push_back({id, std::move(name), std::make_shared<const Observer>(std::move(observer))});
  return id;
}

void NotificationCenter::removeObserver(ObserverID id) {
  std::lock_guard lock(mutex_);
  // An unknown or already removed ID removes nothing.
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<const Observer>> targets;
  {
    std::lock_guard lock(mutex_);
    // Matching observers are copied under the lock and called after it is released. An observer
    // can then add or remove observers without deadlock, and one removed by an earlier observer
    // during the same post still runs this time.
    for (const auto& e : entries_)
      if (e.name == notification.name) targets.push_back(e.observer);
  }
  for (const auto& observer : targets) (*observer)(notification);
}

NotificationObservation::NotificationObservation(NotificationCenter& center, std::string name,
                                                 NotificationCenter::Observer observer)
    : center_(&center), id_(center.addObserver(std::move(name), std::move(observer))) {}

NotificationObservation::~NotificationObservation() {
  // A default-constructed or moved-from observation has no center and removes nothing.
  if (center_) center_->removeObserver(id_);
}

NotificationObservation::NotificationObservation(NotificationObservation&& other) noexcept
    : center_(std::exchange(other.center_, nullptr)), id_(other.id_) {}

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept {
  if (this != &other) {
    // The observer this object already held is removed before it takes over the other one's.
    if (center_) center_->removeObserver(id_);
    center_ = std::exchange(other.center_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

}  // namespace vantry
