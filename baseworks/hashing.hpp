#pragma once
// Field-by-field hashing for models: each field through std::hash (time points by their count,
// optionals with a mark for presence), combined in order.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace baseworks {

template <class T>
std::size_t hashOf(const T& value) {
  return std::hash<T>{}(value);
}
template <class Clock, class Duration>
std::size_t hashOf(const std::chrono::time_point<Clock, Duration>& value) {
  return std::hash<typename Duration::rep>{}(value.time_since_epoch().count());
}
template <class T>
std::size_t hashOf(const std::optional<T>& value) {
  return value ? hashOf(*value) * 31 + 1 : 0;
}

// Combines the hashes of all fields in order.
template <class... Fields>
std::size_t hashFields(const Fields&... fields) {
  std::size_t seed = 0;
  ((seed ^= hashOf(fields) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)), ...);
  return seed;
}

}  // namespace baseworks
