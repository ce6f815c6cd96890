#pragma once
// Building models from JSON dictionaries and turning them back into their encoded form.

#include "baseworks/json.hpp"

#include <concepts>
#include <vector>

namespace baseworks {

// A model built from one dictionary by a throwing constructor.
template <class T>
concept JSONConstructible = std::constructible_from<T, const JSONDictionary&>;

// One value per dictionary of the array; entries that are not objects or whose construction
// throws are dropped, the order of the rest is kept.
template <JSONConstructible T>
std::vector<T> models(const JSONArray& array) {
  std::vector<T> out;
  out.reserve(array.size());
  for (const auto& element : array) {
    const JSONDictionary* d = element.if_object();
    if (!d) continue;
    try {
      out.emplace_back(*d);
    } catch (const std::exception&) {
      // a single broken entry never costs the others
    }
  }
  return out;
}

template <JSONConstructible T>
std::vector<T> models(const JSONDictionary& d, std::string_view key) {
  const JSONArray* a = array(d, key);
  return a ? models<T>(*a) : std::vector<T>{};
}

// Like models(), but the first failure is thrown.
template <JSONConstructible T>
std::vector<T> modelsThrowing(const JSONArray& array) {
  std::vector<T> out;
  out.reserve(array.size());
  for (const auto& element : array) {
    const JSONDictionary* d = element.if_object();
    if (!d) throw InvalidValueError("[]", "an element of the array is not an object");
    out.emplace_back(*d);
  }
  return out;
}

// Best-effort optional sub-record: absent when missing or when its construction throws.
template <JSONConstructible T>
std::optional<T> optionalModel(const JSONDictionary& d, std::string_view key) {
  const JSONDictionary* sub = dictionary(d, key);
  if (!sub) return std::nullopt;
  try {
    return T(*sub);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The dictionary of an encoded form being read back; a clear error naming `what` otherwise.
inline const JSONDictionary& encodedObject(const JSONValue& json, std::string_view what) {
  if (const auto* o = json.if_object()) return *o;
  throw InvalidValueError(std::string(what), "the encoded form is not an object");
}

// The encoded form of a value that has a boost::json value_from conversion (tag_invoke).
template <class T>
JSONDictionary encodedDictionary(const T& value) {
  JSONValue v = boost::json::value_from(value);
  if (auto* o = v.if_object()) return std::move(*o);
  throw std::logic_error("encoded form is not an object");
}

// The array of encoded forms of a collection.
template <class Collection>
JSONArray disassembledJSON(const Collection& values) {
  JSONArray out;
  out.reserve(std::size(values));
  for (const auto& v : values) out.push_back(boost::json::value_from(v));
  return out;
}

// Encoded-form helpers for tag_invoke implementations: optional fields are written only when present
// and read back as absent when missing or null.
template <class T>
void put(JSONDictionary& o, std::string_view key, const std::optional<T>& value) {
  if (value) o[key] = boost::json::value_from(*value);
}
template <class T>
void put(JSONDictionary& o, std::string_view key, const T& value) {
  o[key] = boost::json::value_from(value);
}

template <class T>
T take(const JSONDictionary& o, std::string_view key) {
  const JSONValue* v = find(o, key);
  if (!v || v->is_null()) throw MissingKeyError(std::string(key));
  return boost::json::value_to<T>(*v);
}

template <class T>
std::optional<T> takeOptional(const JSONDictionary& o, std::string_view key) {
  const JSONValue* v = find(o, key);
  if (!v || v->is_null()) return std::nullopt;
  return boost::json::value_to<T>(*v);
}

// Reads the encoded form of T from a value, turning conversion failures into a clear error.
template <class T>
T decodeEncoded(const JSONValue& value) {
  try {
    return boost::json::value_to<T>(value);
  } catch (const boost::system::system_error& e) {
    throw InvalidValueError("encoded form", e.what());
  }
}

}  // namespace baseworks
