#pragma once
// The JSON dictionary and its typed readers. Readers return std::optional and never throw on a
// value of the wrong kind: absence and wrong kind read the same.

#include <boost/json.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace baseworks {

using JSONDictionary = boost::json::object;
using JSONArray = boost::json::array;
using JSONValue = boost::json::value;

// Thrown by required() and by constructors for a mandatory field that is absent or unreadable.
class MissingKeyError : public std::runtime_error {
 public:
  explicit MissingKeyError(std::string key);
  const std::string& key() const noexcept { return key_; }

 private:
  std::string key_;
};

// A value of the right key but an unusable content (for example an unknown enumeration text).
class InvalidValueError : public std::runtime_error {
 public:
  InvalidValueError(std::string key, const std::string& why);
  const std::string& key() const noexcept { return key_; }

 private:
  std::string key_;
};

const JSONValue* find(const JSONDictionary& dictionary, std::string_view key);

// Lenient integer: a JSON integer in the 64-bit range, a boolean (0/1), a double with no fraction,
// or a text holding a decimal integer with an optional sign (surrounding blanks allowed).
std::optional<std::int64_t> integer(const JSONDictionary& dictionary, std::string_view key);
std::optional<std::int64_t> integerValue(const JSONValue& value);
// Strict integer: only a JSON number without fraction.
std::optional<std::int64_t> strictInteger(const JSONDictionary& dictionary, std::string_view key);

// Lenient double: any JSON number, or a text holding a decimal number.
std::optional<double> number(const JSONDictionary& dictionary, std::string_view key);
std::optional<double> numberValue(const JSONValue& value);
// Strict double: only a JSON number.
std::optional<double> strictNumber(const JSONDictionary& dictionary, std::string_view key);

// Lenient boolean: a JSON boolean, the integers 0/1, or the texts "0", "1", "true", "false".
std::optional<bool> boolean(const JSONDictionary& dictionary, std::string_view key);
std::optional<bool> strictBoolean(const JSONDictionary& dictionary, std::string_view key);

// Strict text: only a JSON string.
std::optional<std::string> string(const JSONDictionary& dictionary, std::string_view key);
std::optional<std::string> stringValue(const JSONValue& value);
// A JSON string that is not empty.
std::optional<std::string> nonEmptyString(const JSONDictionary& dictionary, std::string_view key);
// A number value written as decimal digits; a text is passed through as it is.
std::optional<std::string> stringOfInt(const JSONDictionary& dictionary, std::string_view key);

const JSONDictionary* dictionary(const JSONDictionary& dictionary, std::string_view key);
const JSONArray* array(const JSONDictionary& dictionary, std::string_view key);

// Enumerations read from their raw text. A type opts in by providing, findable by ADL:
//   std::optional<E> enumFromRawValue(std::string_view raw, std::type_identity<E>);
template <class E>
std::optional<E> enumValue(const JSONDictionary& d, std::string_view key) {
  auto raw = string(d, key);
  if (!raw) return std::nullopt;
  return enumFromRawValue(std::string_view(*raw), std::type_identity<E>{});
}

// Element readers used by set<T>() and arrays of scalars.
template <class T>
std::optional<T> scalarValue(const JSONValue& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return stringValue(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (value.is_bool()) return value.get_bool();
    return std::nullopt;
  } else if constexpr (std::is_integral_v<T>) {
    auto v = integerValue(value);
    if (!v) return std::nullopt;
    return static_cast<T>(*v);
  } else if constexpr (std::is_floating_point_v<T>) {
    auto v = numberValue(value);
    if (!v) return std::nullopt;
    return static_cast<T>(*v);
  } else {
    static_assert(sizeof(T) == 0, "no scalar reader for this type");
  }
}

// A set built from an array value; elements of another kind are skipped.
template <class T>
std::optional<std::set<T>> set(const JSONDictionary& d, std::string_view key) {
  const JSONArray* a = array(d, key);
  if (!a) return std::nullopt;
  std::set<T> out;
  for (const auto& element : *a) {
    if (auto v = scalarValue<T>(element)) out.insert(std::move(*v));
  }
  return out;
}

template <class T>
std::optional<std::vector<T>> vector(const JSONDictionary& d, std::string_view key) {
  const JSONArray* a = array(d, key);
  if (!a) return std::nullopt;
  std::vector<T> out;
  out.reserve(a->size());
  for (const auto& element : *a) {
    if (auto v = scalarValue<T>(element)) out.push_back(std::move(*v));
  }
  return out;
}

// Merge: the right-hand entries win on equal keys.
JSONDictionary operator+(const JSONDictionary& lhs, const JSONDictionary& rhs);

template <class T>
T required(std::optional<T> value, std::string_view key) {
  if (!value) throw MissingKeyError(std::string(key));
  return std::move(*value);
}

template <class T>
const T& required(const T* value, std::string_view key) {
  if (!value) throw MissingKeyError(std::string(key));
  return *value;
}

// A value known to be present; reaching an absent one is a programming fault.
template <class T>
T requiredlyWrapped(std::optional<T> value) {
  if (!value) throw std::logic_error("requiredlyWrapped on an absent value");
  return std::move(*value);
}

template <class T>
bool isEmptyOrNil(const std::optional<T>& value) {
  return !value || value->empty();
}

// Parses a whole text as JSON; throws std::runtime_error naming the parse error.
JSONValue parse(std::string_view text);

// Serialises a dictionary with its keys sorted, so equal dictionaries print equally.
std::string serializeSorted(const JSONValue& value);

}  // namespace baseworks
