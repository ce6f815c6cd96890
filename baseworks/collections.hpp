#pragma once
// Small collection helpers used across the kit.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace baseworks {

// The present elements, in order.
template <class T>
std::vector<T> nonNils(const std::vector<std::optional<T>>& values) {
  std::vector<T> out;
  out.reserve(values.size());
  for (const auto& v : values)
    if (v) out.push_back(*v);
  return out;
}

// The elements without repeats, first occurrence kept, order kept.
template <class T>
std::vector<T> uniques(const std::vector<T>& values) {
  std::vector<T> out;
  out.reserve(values.size());
  if constexpr (requires(const T& t) { std::hash<T>{}(t); }) {
    std::unordered_set<T> seen;
    for (const auto& v : values)
      if (seen.insert(v).second) out.push_back(v);
  } else {
    for (const auto& v : values)
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  }
  return out;
}

// A stable sort by a derived comparable key.
template <class T, class Abstractor>
std::vector<T> sorted(std::vector<T> values, Abstractor abstractor, bool ascending = true) {
  std::stable_sort(values.begin(), values.end(), [&](const T& a, const T& b) {
    return ascending ? abstractor(a) < abstractor(b) : abstractor(b) < abstractor(a);
  });
  return values;
}

inline std::vector<std::string> sortedAlphabetically(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// Derived key to the elements with that key, in input order.
template <class T, class KeyMapper>
auto group(const std::vector<T>& values, KeyMapper keyMapper) {
  using Key = std::decay_t<decltype(keyMapper(values.front()))>;
  std::map<Key, std::vector<T>> out;
  for (const auto& v : values) out[keyMapper(v)].push_back(v);
  return out;
}

template <class T, class KeyMapper, class ValueMapper>
auto group(const std::vector<T>& values, KeyMapper keyMapper, ValueMapper valueMapper) {
  using Key = std::decay_t<decltype(keyMapper(values.front()))>;
  using Value = std::decay_t<decltype(valueMapper(values.front()))>;
  std::map<Key, std::vector<Value>> out;
  for (const auto& v : values) out[keyMapper(v)].push_back(valueMapper(v));
  return out;
}

}  // namespace baseworks
