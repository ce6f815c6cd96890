/*
 * Implements the typed JSON readers. Each keyed reader looks the key up with find() and hands the
 * value to a per-kind converter that returns nullopt instead of throwing. Lenient converters
 * accept numbers, booleans and numeric text; text is first trimmed of blanks and one leading '+'
 * and then read with from_chars. Strict variants check the JSON kind before converting. parse()
 * repairs invalid UTF-8 before parsing, and serializeSorted writes object keys in byte order so
 * equal dictionaries print identically.
 */
#include "baseworks/json.hpp"

#include "baseworks/utf8.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace baseworks {

MissingKeyError::MissingKeyError(std::string key)
    : std::runtime_error("missing or unreadable required key \"" + key + "\""), key_(std::move(key)) {}

InvalidValueError::InvalidValueError(std::string key, const std::string& why)
    : std::runtime_error("invalid value for \"" + key + "\": " + why), key_(std::move(key)) {}

// The pointer refers into the dictionary, so it stays usable only while the dictionary lives and
// is not modified.
const JSONValue* find(const JSONDictionary& dictionary, std::string_view key) {
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : &it->value();
}

namespace {

std::string_view trimmed(std::string_view s) {
  // Only ASCII space, tab, newline and carriage return count as blanks.
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::int64_t> integerFromText(std::string_view text) {
  text = trimmed(text);
  // from_chars does not accept a leading '+', so one is stripped after trimming; "+ 5" still fails
  // because the blank sits after the sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t out = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Requiring ptr to reach the end refuses trailing text such as "12abc"; values beyond the int64
  // range come back as an error code.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return out;
}

std::optional<std::int64_t> integerFromDouble(double d) {
  // trunc(d) != d refuses fractions such as 3.5, and isfinite refuses NaN and infinities before
  // the range test.
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // 2^63 itself does not fit; every double below it that is integral does.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

std::optional<double> doubleFromText(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double out = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Floating-point from_chars accepts "inf" and "nan", so isfinite is what keeps them out.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(out)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::int64_t> integerValue(const JSONValue& v) {
  switch (v.kind()) {
    case boost::json::kind::int64:
      return v.get_int64();
    case boost::json::kind::uint64:
      // A uint64 value above INT64_MAX, e.g. 18446744073709551615, has no int64 form.
      if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(v.get_uint64());
    case boost::json::kind::double_:
      return integerFromDouble(v.get_double());
    case boost::json::kind::bool_:
      // A boolean reads as 1 or 0 in the lenient reader.
      return v.get_bool() ? 1 : 0;
    case boost::json::kind::string:
      return integerFromText(v.get_string());
    default:
      return std::nullopt;
  }
}

std::optional<std::int64_t> integer(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  return v ? integerValue(*v) : std::nullopt;
}

std::optional<std::int64_t> strictInteger(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  if (!v) return std::nullopt;
  // Text and booleans are refused here, but a double without fraction still passes, e.g. 3.0 reads
  // as 3.
  if (v->is_int64() || v->is_uint64() || v->is_double()) return integerValue(*v);
  return std::nullopt;
}

std::optional<double> numberValue(const JSONValue& v) {
  switch (v.kind()) {
    case boost::json::kind::int64:
      // Integers above 2^53 may lose precision when turned into a double.
      return static_cast<double>(v.get_int64());
    case boost::json::kind::uint64:
      return static_cast<double>(v.get_uint64());
    case boost::json::kind::double_:
      return v.get_double();
    case boost::json::kind::string:
      return doubleFromText(v.get_string());
    default:
      return std::nullopt;
  }
}

std::optional<double> number(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  return v ? numberValue(*v) : std::nullopt;
}

std::optional<double> strictNumber(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  // is_number covers the int64, uint64 and double kinds.
  if (!v || !v->is_number()) return std::nullopt;
  return numberValue(*v);
}

std::optional<bool> boolean(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  if (!v) return std::nullopt;
  if (v->is_bool()) return v->get_bool();
  if (v->is_string()) {
    // Matching is case-sensitive after trimming, so " true " is true while "True" is absent.
    std::string_view s = trimmed(v->get_string());
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return std::nullopt;
  }
  // Text has already returned above, so only numbers reach this; 1.0 reads as true and 2 is
  // absent.
  if (auto i = integerValue(*v); i && (*i == 0 || *i == 1)) return *i == 1;
  return std::nullopt;
}

std::optional<bool> strictBoolean(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  if (!v || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

std::optional<std::string> stringValue(const JSONValue& v) {
  if (!v.is_string()) return std::nullopt;
  return std::string(v.get_string());
}

std::optional<std::string> string(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  return v ? stringValue(*v) : std::nullopt;
}

std::optional<std::string> nonEmptyString(const JSONDictionary& d, std::string_view key) {
  auto s = string(d, key);
  if (!s || s->empty()) return std::nullopt;
  return s;
}

std::optional<std::string> stringOfInt(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  if (!v) return std::nullopt;
  if (v->is_string()) return std::string(v->get_string());
  // Booleans are refused here because integerValue would otherwise turn them into "1" or "0".
  if (v->is_bool()) return std::nullopt;
  // A double without fraction prints as an integer, e.g. 5.0 becomes "5".
  if (auto i = integerValue(*v)) return std::to_string(*i);
  return std::nullopt;
}

const JSONDictionary* dictionary(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  return v ? v->if_object() : nullptr;
}

const JSONArray* array(const JSONDictionary& d, std::string_view key) {
  const JSONValue* v = find(d, key);
  return v ? v->if_array() : nullptr;
}

JSONDictionary operator+(const JSONDictionary& lhs, const JSONDictionary& rhs) {
  JSONDictionary out = lhs;
  // operator[] inserts a missing key or overwrites an existing one, which is how the right-hand
  // side wins.
  for (const auto& kv : rhs) out[kv.key()] = kv.value();
  return out;
}

JSONValue parse(std::string_view text) {
  boost::system::error_code ec;
  // Text that fails isValidUTF8 goes through repairedUTF8 first instead of being refused outright.
  JSONValue v = isValidUTF8(text) ? boost::json::parse(text, ec) : boost::json::parse(repairedUTF8(text), ec);
  // This form of boost::json::parse reports through ec rather than throwing, so the failure is
  // turned into a runtime_error here.
  if (ec) throw std::runtime_error("invalid JSON: " + ec.message());
  return v;
}

namespace {
void serializeInto(const JSONValue& v, std::string& out) {
  if (const auto* o = v.if_object()) {
    // std::map orders the keys by byte comparison; the views point into the object's own keys and
    // are used only within this call.
    std::map<std::string_view, const JSONValue*> sortedEntries;
    for (const auto& kv : *o) sortedEntries.emplace(kv.key(), &kv.value());
    out += '{';
    bool first = true;
    for (const auto& [k, value] : sortedEntries) {
      if (!first) out += ',';
      first = false;
      // The key goes through a JSON value so it is quoted and escaped like any string.
      out += boost::json::serialize(boost::json::value(k));
      out += ':';
      serializeInto(*value, out);
    }
    out += '}';
  } else if (const auto* a = v.if_array()) {
    out += '[';
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i) out += ',';
      serializeInto((*a)[i], out);
    }
    out += ']';
  } else {
    // Scalars use the library serializer unchanged; arrays above keep their element order and only
    // object keys are sorted.
    out += boost::json::serialize(v);
  }
}
}  // namespace

std::string serializeSorted(const JSONValue& value) {
  std::string out;
  serializeInto(value, out);
  return out;
}

}  // namespace baseworks
