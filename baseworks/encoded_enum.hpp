#pragma once
// Reading back an enumeration's encoded form (its raw text), beside construct.hpp's encodedObject.

#include "baseworks/json.hpp"

#include <string>
#include <string_view>
#include <type_traits>

namespace baseworks {

// The value whose raw text the encoded form holds (enumFromRawValue(text, std::type_identity<E>),
// found beside E); a clear error naming `what` for anything else.
template <class E>
E encodedRawValue(const JSONValue& json, std::string_view what) {
  const auto* s = json.if_string();
  if (!s) throw InvalidValueError(std::string(what), "expected a text");
  auto e = enumFromRawValue(std::string_view(*s), std::type_identity<E>{});
  if (!e) throw InvalidValueError(std::string(what), "unknown value \"" + std::string(*s) + "\"");
  return *e;
}

}  // namespace baseworks
