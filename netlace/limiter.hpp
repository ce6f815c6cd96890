#pragma once
// Rate limiters shared by the requests of one service or account. A limiter hands out start slots:
// the engine waits for the slot with a timer, never with a sleeping thread.

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

namespace netlace {

using SteadyTime = std::chrono::steady_clock::time_point;

class RateLimiter {
 public:
  virtual ~RateLimiter() = default;
  // Books the earliest start allowed at or after now and returns it.
  virtual SteadyTime reserve(SteadyTime now) = 0;
};

// At least `limit` seconds between the starts of requests sharing it.
class TimedLimiter final : public RateLimiter {
 public:
  explicit TimedLimiter(double limit);
  double limit() const { return limit_; }
  SteadyTime reserve(SteadyTime now) override;

 private:
  double limit_;
  std::mutex mutex_;
  bool used_ = false;
  SteadyTime last_{};
};

enum class TaskPriority { background, utility, userInitiated, userInteractive };

// At most requestsPerFrequency starts in any window of `frequency` seconds (the window unit is one
// second). Priority is kept for callers that order their own work by it.
class FrequencyRateLimiter final : public RateLimiter {
 public:
  FrequencyRateLimiter(int requestsPerFrequency, int frequency, TaskPriority taskPriority = TaskPriority::userInitiated);
  int requestsPerFrequency() const { return requests_; }
  int frequency() const { return frequency_; }
  TaskPriority taskPriority() const { return priority_; }
  SteadyTime reserve(SteadyTime now) override;

 private:
  int requests_;
  int frequency_;
  TaskPriority priority_;
  std::mutex mutex_;
  std::deque<SteadyTime> starts_;  // the last requests_ booked starts, oldest first
};

}  // namespace netlace
