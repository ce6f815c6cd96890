/*
 * Decodes and encodes Put.io configuration values. It unwraps the stored configuration object,
 * converts profiles between Put.io's JSON, the app's own encoding and the checking constructor,
 * and parses the version number.
 */
#include "vantry/putio/config.hpp"

#include "netlace/request.hpp"
#include "vantry/foundation/service_bases.hpp"

#include <charconv>

namespace vantry {

namespace {
baseworks::JSONValue parseJSON(std::string_view text) {
  boost::system::error_code ec;
  auto v = boost::json::parse(text, ec);
  if (ec) throw baseworks::InvalidValueError("value", "the stored configuration is not JSON (" + ec.message() + ")");
  return v;
}
}  // namespace

baseworks::JSONDictionary configJSON(const baseworks::JSONDictionary& json) {
  const auto* value = baseworks::find(json, "value");
  if (!value) throw baseworks::MissingKeyError("value");
  if (const auto* object = value->if_object()) return *object;
  const auto* text = value->if_string();
  if (!text) throw baseworks::InvalidValueError("value", "neither an object nor JSON text");
  auto parsed = parseJSON(*text);
  if (auto* object = parsed.if_object()) return std::move(*object);
  // Text that parses to text is parsed once more, which covers an object stored as JSON text
  // inside JSON text. A third level is not unwrapped and throws.
  if (const auto* inner = parsed.if_string()) {
    auto again = parseJSON(*inner);
    if (auto* object = again.if_object()) return std::move(*object);
  }
  throw baseworks::InvalidValueError("value", "the stored configuration is not an object");
}

PutioUserProfile::PutioUserProfile(std::string id, std::string name, std::optional<std::string> pictureURL)
    : id(std::move(id)), name(std::move(name)), pictureURL(std::move(pictureURL)) {
  // Only a picture given here is checked, so building a profile in code with a non-http(s) address
  // throws. The JSON constructor keeps such text instead of failing.
  if (this->pictureURL && !isWebAddress(*this->pictureURL))
    throw baseworks::InvalidValueError("picture_url", "not an absolute http or https address");
}

// A profile without a usable picture is still the user's profile: dropping it from the list would
// delete it from Put.io when the app writes the list back.
PutioUserProfile::PutioUserProfile(const baseworks::JSONDictionary& json)
    : id(baseworks::required(baseworks::string(json, "id"), "id")),
      name(baseworks::required(baseworks::string(json, "name"), "name")) {
  if (auto picture = baseworks::string(json, "picture_url")) {
    if (isWebAddress(*picture)) {
      pictureURL = std::move(*picture);
    } else {
      unusablePicture = std::move(*picture);
    }
  }
}

baseworks::JSONDictionary PutioUserProfile::disassembledJSON() const {
  baseworks::JSONDictionary o{{"id", id}, {"name", name}};
  // A usable address wins. Otherwise the unusable text Put.io sent is written back unchanged, so
  // reading and then storing a profile never drops it.
  if (pictureURL) {
    o["picture_url"] = *pictureURL;
  } else if (unusablePicture) {
    o["picture_url"] = *unusablePicture;
  }
  return o;
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioUserProfile& x) {
  // The app's own encoding uses camelCase keys and keeps both picture fields, unlike Put.io's
  // single picture_url.
  baseworks::JSONDictionary o{{"id", x.id}, {"name", x.name}};
  if (x.pictureURL) o["pictureURL"] = *x.pictureURL;
  if (x.unusablePicture) o["unusablePicture"] = *x.unusablePicture;
  v = std::move(o);
}

PutioUserProfile tag_invoke(boost::json::value_to_tag<PutioUserProfile>, const boost::json::value& v) {
  const auto* o = &baseworks::encodedObject(v, "profile");
  // Decoding goes through the checking constructor, so a stored pictureURL that is not a web
  // address throws. unusablePicture is set afterwards without any check.
  PutioUserProfile profile(baseworks::take<std::string>(*o, "id"), baseworks::take<std::string>(*o, "name"),
                           baseworks::string(*o, "pictureURL"));
  profile.unusablePicture = baseworks::string(*o, "unusablePicture");
  return profile;
}

PutioAPIConfigVersionGetResponse::PutioAPIConfigVersionGetResponse(const baseworks::JSONDictionary& json) {
  const auto* value = baseworks::find(json, "value");
  // An absent or null value leaves version at 0.
  if (!value || value->is_null()) return;
  const auto* text = value->if_string();
  if (!text) throw baseworks::InvalidValueError("value", "the configuration version is not text");
  std::string_view digits(text->data(), text->size());
  // from_chars accepts no leading '+' but does accept '-', so one '+' is stripped first and "+-5"
  // is rejected. "+42" gives 42 and "-3" gives -3, while "", "42x" or an out-of-range number
  // throws.
  const bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  if (digits.empty() || (plus && digits.front() == '-'))
    throw baseworks::InvalidValueError("value", "the configuration version is not a whole number");
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  if (ec != std::errc() || end != digits.data() + digits.size())
    throw baseworks::InvalidValueError("value", "the configuration version is not a whole number");
}

PutioAPIUserProfilesResponse::PutioAPIUserProfilesResponse(const baseworks::JSONDictionary& json) {
  const auto* value = baseworks::find(json, "value");
  // A null value leaves profiles empty; otherwise the configuration must hold a "profiles" array.
  if (!value || value->is_null()) return;
  auto config = configJSON(json);
  profiles = baseworks::models<PutioUserProfile>(baseworks::required(baseworks::array(config, "profiles"), "profiles"));
}

baseworks::JSONDictionary PutioAPIUpdateUserProfilesRequest::value() const {
  boost::json::array list;
  // Each profile is written in Put.io's shape and wrapped as {"profiles": [...]}, which body()
  // then places under "value".
  for (const auto& p : profiles_) list.push_back(p.disassembledJSON());
  return {{"profiles", std::move(list)}};
}

}  // namespace vantry
