/*
 * Hands out start times for rate-limited requests. TimedLimiter keeps a minimum gap after the last
 * slot it booked. FrequencyRateLimiter remembers its last requests_ booked starts and places each
 * new start one window after the oldest of them. Every reserve call locks the limiter's mutex, so
 * concurrent callers each get their own booking.
 */
#include "netlace/limiter.hpp"

#include <algorithm>
#include <stdexcept>

namespace netlace {

namespace {
// duration_cast truncates to the clock's tick, so 0.25 becomes 250 ms.
std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

TimedLimiter::TimedLimiter(double limit) : limit_(limit) {
  // Written as a negated comparison so that NaN is rejected as well.
  if (!(limit >= 0)) throw std::invalid_argument("TimedLimiter limit must be zero or more seconds");
}

SteadyTime TimedLimiter::reserve(SteadyTime now) {
  std::lock_guard lock(mutex_);
  // For example, with a 2 s limit and the last slot at t=10, now=11 books 12 and now=15 books 15.
  SteadyTime slot = used_ ? std::max(now, last_ + seconds(limit_)) : now;
  used_ = true;
  last_ = slot;
  return slot;
}

FrequencyRateLimiter::FrequencyRateLimiter(int requestsPerFrequency, int frequency, TaskPriority taskPriority)
    : requests_(requestsPerFrequency), frequency_(frequency), priority_(taskPriority) {
  if (requestsPerFrequency < 1) throw std::invalid_argument("FrequencyRateLimiter needs at least one request per window");
  if (frequency < 1) throw std::invalid_argument("FrequencyRateLimiter window must be at least one second");
}

SteadyTime FrequencyRateLimiter::reserve(SteadyTime now) {
  std::lock_guard lock(mutex_);
  SteadyTime slot = now;
  // For example, with 2 requests per 10 s window, starts at 0 and 1, and now=3, this gives
  // 0+10=10.
  if (starts_.size() >= static_cast<std::size_t>(requests_)) {
    // The start requests_ places back must have left the window.
    slot = std::max(now, starts_.front() + std::chrono::seconds(frequency_));
    starts_.pop_front();
  }
  // Slots are handed out in order, so the deque stays sorted.
  if (!starts_.empty()) slot = std::max(slot, starts_.back());
  starts_.push_back(slot);
  return slot;
}

}  // namespace netlace
