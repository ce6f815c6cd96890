/*
 * Turns the backend's avatar catalogue JSON into sections of avatar rows, and any malformed piece
 * rejects the whole answer. The anonymous helpers check a value's JSON kind, or check that a
 * string parses as an address, and throw InvalidValueError named after the offending key. Avatars
 * also convert to and from a separate JSON shape keyed pictureURL and colorString. They hash over
 * the same two fields that operator== compares.
 */
#include "vantry/backend/avatars.hpp"

#include "baseworks/construct.hpp"
#include "vantry/foundation/address.hpp"
#include "baseworks/hashing.hpp"

namespace vantry {

using baseworks::JSONDictionary;
using baseworks::required;

namespace {

// Returns the text unchanged once it parses; the key only labels the error.
std::string address(std::string text, std::string_view key) {
  if (!address_detail::parsedAddress(text)) throw baseworks::InvalidValueError(std::string(key), "not an address");
  return text;
}

const baseworks::JSONArray& arrayOf(const boost::json::value& value, std::string_view what) {
  const auto* a = value.if_array();
  if (!a) throw baseworks::InvalidValueError(std::string(what), "not an array");
  return *a;
}

const JSONDictionary& objectOf(const boost::json::value& value, std::string_view what) {
  const auto* o = value.if_object();
  if (!o) throw baseworks::InvalidValueError(std::string(what), "not an object");
  return *o;
}

}  // namespace

const std::string& LumenoAvatar::defaultColor() {
  // Function-local static: it is built once, and every call returns the same object.
  static const std::string value = "#AC92B4";
  return value;
}

LumenoAvatar::LumenoAvatar(std::string url, std::string color) : pictureURL_(std::move(url)), colorString_(std::move(color)) {}

LumenoAvatar::LumenoAvatar(const JSONDictionary& json)
    : pictureURL_(address(required(baseworks::string(json, "url"), "url"), "url")),
      colorString_(baseworks::string(json, "color").value_or(defaultColor())) {}

LumenoAvatarSection::LumenoAvatarSection(const JSONDictionary& json) : title(baseworks::string(json, "title")) {
  const std::string base = required(baseworks::string(json, "url_base"), "url_base");
  const auto& rows = required(baseworks::array(json, "avatar_rows"), "avatar_rows");
  for (const auto& row : rows) {
    std::vector<LumenoAvatar> avatars;
    for (const auto& item : arrayOf(row, "avatar_rows")) {
      const auto& avatar = objectOf(item, "avatar_rows");
      const std::string path = required(baseworks::string(avatar, "image_path"), "image_path");
      // Unlike a lone avatar, colour is mandatory here and has no default.
      std::string color = required(baseworks::string(avatar, "color"), "color");
      avatars.emplace_back(address(base + path, "image_path"), std::move(color));
    }
    // An empty row is kept as an empty vector, so row positions match the answer.
    avatarRows.push_back(std::move(avatars));
  }
}

LumenoAPIAvailableAvatarsResponse::LumenoAPIAvailableAvatarsResponse(const JSONDictionary& json) {
  for (const auto& section : required(baseworks::array(json, "sections"), "sections"))
    sections.emplace_back(objectOf(section, "sections"));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoAvatar& avatar) {
  json = JSONDictionary{{"pictureURL", avatar.pictureURL()}, {"colorString", avatar.colorString()}};
}

// Builds through the two-string constructor, so a value written by the function above reads back
// equal.
LumenoAvatar tag_invoke(boost::json::value_to_tag<LumenoAvatar>, const boost::json::value& json) {
  const auto& o = objectOf(json, "LumenoAvatar");
  return LumenoAvatar(baseworks::take<std::string>(o, "pictureURL"), baseworks::take<std::string>(o, "colorString"));
}

}  // namespace vantry

std::size_t std::hash<vantry::LumenoAvatar>::operator()(const vantry::LumenoAvatar& a) const noexcept {
  return baseworks::hashFields(a.pictureURL(), a.colorString());
}
