#pragma once
// Field-by-field hashing for the IPTV models.

#include "vantry/foundation/date.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace vantry::detail {

template <class T>
std::size_t hashOf(const T& value) {
  return std::hash<T>{}(value);
}
inline std::size_t hashOf(const Date& value) { return std::hash<double>{}(timeIntervalSince1970(value)); }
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

}  // namespace vantry::detail
