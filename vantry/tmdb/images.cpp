/*
 * Converts TMDB artwork between its response JSON, its size names and full image addresses. Each
 * rendition enum maps to and from its size text through a small constant table, except the face
 * size, whose enumerator value is its pixel width. An address is the image base, then the size
 * path, then the file path, and it is kept only when the joined text parses as an absolute URI
 * with a host. The record constructors each read one required path key, the logo provider scans
 * the images block for a usable logo, and tag_invoke overloads give each type an encoded JSON form
 * for Boost.JSON's value_from and value_to.
 */
#include "vantry/tmdb/images.hpp"

#include "baseworks/construct.hpp"
#include "baseworks/encoded_enum.hpp"
#include "vantry/foundation/locale.hpp"
#include "vantry/tmdb/constants.hpp"

#include <boost/url.hpp>

#include <cmath>

namespace vantry {

namespace {

// Scans linearly for exact, case-sensitive text: "w342" in posterSizes yields w342, while "W342"
// or "w343" yields nullopt.
template <class E, std::size_t N>
std::optional<E> fromTable(std::string_view raw, const std::array<std::pair<E, std::string_view>, N>& table) {
  for (const auto& [e, text] : table)
    if (text == raw) return e;
  return std::nullopt;
}
// When the enumerator is not in the table, as with a value cast from an out-of-range integer, the
// first entry's text is returned instead of failing.
template <class E, std::size_t N>
std::string_view toTable(E e, const std::array<std::pair<E, std::string_view>, N>& table) {
  for (const auto& [c, text] : table)
    if (c == e) return text;
  return table.front().second;
}

// Each table lists every enumerator once with distinct text, so both lookups are one-to-one for
// the declared cases.
constexpr std::array<std::pair<TMDBPosterImageSize, std::string_view>, 7> posterSizes{{
    {TMDBPosterImageSize::w92, "w92"},   {TMDBPosterImageSize::w154, "w154"}, {TMDBPosterImageSize::w185, "w185"},
    {TMDBPosterImageSize::w342, "w342"}, {TMDBPosterImageSize::w500, "w500"}, {TMDBPosterImageSize::w780, "w780"},
    {TMDBPosterImageSize::original, "original"}}};
constexpr std::array<std::pair<TMDBBackdropImageSize, std::string_view>, 4> backdropSizes{{
    {TMDBBackdropImageSize::w300, "w300"}, {TMDBBackdropImageSize::w780, "w780"},
    {TMDBBackdropImageSize::w1280, "w1280"}, {TMDBBackdropImageSize::original, "original"}}};
constexpr std::array<std::pair<TMDBStillImageSize, std::string_view>, 6> stillSizes{{
    {TMDBStillImageSize::w92, "w92"}, {TMDBStillImageSize::w185, "w185"}, {TMDBStillImageSize::w300, "w300"},
    {TMDBStillImageSize::w500, "w500"}, {TMDBStillImageSize::w780, "w780"}, {TMDBStillImageSize::original, "original"}}};
constexpr std::array<std::pair<TMDBLogoImageSize, std::string_view>, 1> logoSizes{{{TMDBLogoImageSize::original, "original"}}};

// The string lookup is optional; required turns an absent value into an error naming the key, so
// the image constructors below throw instead of producing an empty path.
std::string requiredText(const baseworks::JSONDictionary& json, std::string_view key) {
  return baseworks::required(baseworks::string(json, key), key);
}

}  // namespace

std::string_view rawValue(TMDBPosterImageSize s) { return toTable(s, posterSizes); }
std::string_view rawValue(TMDBBackdropImageSize s) { return toTable(s, backdropSizes); }
std::string_view rawValue(TMDBStillImageSize s) { return toTable(s, stillSizes); }
// The enumerator values are the pixel widths, so the cast is the raw value.
int rawValue(TMDBFacePosterImageSize s) { return static_cast<int>(s); }
std::string_view rawValue(TMDBLogoImageSize s) { return toTable(s, logoSizes); }

std::string sizePath(TMDBPosterImageSize s) { return std::string(rawValue(s)); }
std::string sizePath(TMDBBackdropImageSize s) { return std::string(rawValue(s)); }
std::string sizePath(TMDBStillImageSize s) { return std::string(rawValue(s)); }
// The width is repeated as the height, so w230 gives "w230_and_h230_face".
std::string sizePath(TMDBFacePosterImageSize s) {
  auto n = std::to_string(rawValue(s));
  return "w" + n + "_and_h" + n + "_face";
}
std::string sizePath(TMDBLogoImageSize s) { return std::string(rawValue(s)); }

std::optional<TMDBPosterImageSize> enumFromRawValue(std::string_view raw, std::type_identity<TMDBPosterImageSize>) {
  return fromTable(raw, posterSizes);
}
std::optional<TMDBBackdropImageSize> enumFromRawValue(std::string_view raw, std::type_identity<TMDBBackdropImageSize>) {
  return fromTable(raw, backdropSizes);
}
std::optional<TMDBStillImageSize> enumFromRawValue(std::string_view raw, std::type_identity<TMDBStillImageSize>) {
  return fromTable(raw, stillSizes);
}
std::optional<TMDBLogoImageSize> enumFromRawValue(std::string_view raw, std::type_identity<TMDBLogoImageSize>) {
  return fromTable(raw, logoSizes);
}
// Only the four exact widths are accepted; 200 or 0 gives nullopt.
std::optional<TMDBFacePosterImageSize> faceSizeFromRawValue(int raw) {
  switch (raw) {
    case 150: return TMDBFacePosterImageSize::w150;
    case 230: return TMDBFacePosterImageSize::w230;
    case 300: return TMDBFacePosterImageSize::w300;
    case 600: return TMDBFacePosterImageSize::w600;
    default: return std::nullopt;
  }
}

// Adjacent ranges share their bounds and are tested smallest first, which is what sends a bound to
// the smaller size: 92 gives w92, 92.5 gives w154, 500 gives w500, and 1000 or -1 gives original.
TMDBPosterImageSize closestPosterSizeTo(double w) {
  // NaN fails every comparison and falls through to the largest rendition.
  if (w >= 0 && w <= 92) return TMDBPosterImageSize::w92;
  if (w >= 92 && w <= 154) return TMDBPosterImageSize::w154;
  if (w >= 154 && w <= 185) return TMDBPosterImageSize::w185;
  if (w >= 185 && w <= 342) return TMDBPosterImageSize::w342;
  if (w >= 342 && w <= 500) return TMDBPosterImageSize::w500;
  if (w >= 500 && w <= 780) return TMDBPosterImageSize::w780;
  return TMDBPosterImageSize::original;
}

// Faces follow the same order: 150 gives w150, 151 gives w230, 300 gives w300, and 301, a negative
// width or NaN gives w600.
TMDBFacePosterImageSize closestFaceSizeTo(double w) {
  if (w >= 0 && w <= 150) return TMDBFacePosterImageSize::w150;
  if (w >= 150 && w <= 230) return TMDBFacePosterImageSize::w230;
  if (w >= 230 && w <= 300) return TMDBFacePosterImageSize::w300;
  return TMDBFacePosterImageSize::w600;
}

bool isAddressWithHost(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  return parsed && parsed->has_authority() && !parsed->encoded_host().empty();
}

std::optional<std::string> imageURLForPathAndSize(std::string_view path, std::string_view size) {
  // The parts are joined with no separator added, so the size path and file path must carry
  // whatever slashes the address needs.
  std::string url = TMDBAPIConstants::imageBaseURL() + std::string(size) + std::string(path);
  // The whole joined text is validated, so a path that breaks URI syntax, such as one with an
  // unescaped space, yields nullopt rather than a malformed address.
  if (!isAddressWithHost(url)) return std::nullopt;
  return url;
}

TMDBPosterImage TMDBPosterImage::fromString(std::string text) {
  // Anything without a host, including an empty string, becomes a Path.
  if (isAddressWithHost(text)) return fromURL(std::move(text));
  return fromPath(std::move(text));
}

// Response JSON always yields the Path form; the URL form comes only from fromURL, fromString or a
// decoded encoding.
TMDBPosterImage::TMDBPosterImage(const baseworks::JSONDictionary& json) : type(Path{requiredText(json, "poster_path")}) {}

const std::string& TMDBPosterImage::path() const {
  // Both alternatives keep their text in value, so one generic visitor returns a reference into
  // the variant for either.
  return std::visit([](const auto& link) -> const std::string& { return link.value; }, type);
}

std::optional<std::string> TMDBPosterImage::imageURLForSize(TMDBPosterImageSize size) const {
  // An address ignores the requested size and is returned unchanged, without the host check that
  // paths go through.
  if (const auto* u = std::get_if<URL>(&type)) return u->value;
  return imageURLForPathAndSize(std::get<Path>(type).value, size);
}

TMDBBackdropImage::TMDBBackdropImage(const baseworks::JSONDictionary& json) : path(requiredText(json, "backdrop_path")) {}
TMDBStillImage::TMDBStillImage(const baseworks::JSONDictionary& json) : path(requiredText(json, "still_path")) {}
TMDBFacePosterImage::TMDBFacePosterImage(const baseworks::JSONDictionary& json) : path(requiredText(json, "profile_path")) {}

std::optional<TMDBLogo> TMDBLogoImageProvider::logo(const baseworks::JSONDictionary& json) {
  // A missing images dictionary or logos array means no logo rather than an error.
  const auto* images = baseworks::dictionary(json, "images");
  if (!images) return std::nullopt;
  const auto* logos = baseworks::array(*images, "logos");
  if (!logos) return std::nullopt;
  for (const auto& entry : *logos) {
    const auto* d = entry.if_object();
    // Entries that are not objects, or that lack a string file_path or iso_639_1, are skipped; the
    // first that passes wins, so later matches are never looked at.
    if (!d) continue;
    auto path = baseworks::string(*d, "file_path");
    auto language = baseworks::string(*d, "iso_639_1");
    if (path && language && path->size() >= 3 && path->ends_with("png")) return TMDBLogo{*path, *language};
  }
  return std::nullopt;
}

std::optional<std::string> logoImageURLForSize(const std::optional<TMDBLogo>& logo, bool restrictedToCurrentLanguage) {
  if (!logo) return std::nullopt;
  // Without the restriction any found logo is used; with it, a missing current language code also
  // means no address.
  if (restrictedToCurrentLanguage) {
    auto current = Locale::tmdbLanguageCode();
    if (!current || *current != logo->language) return std::nullopt;
  }
  // Logos come only in the original rendition.
  return imageURLForPathAndSize(logo->path, TMDBLogoImageSize::original);
}

// Encoded forms.

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBPosterImageSize s) { v = rawValue(s); }
TMDBPosterImageSize tag_invoke(boost::json::value_to_tag<TMDBPosterImageSize>, const boost::json::value& v) {
  // Decoding goes by the same size text, and the type name is passed so an unknown text is
  // reported under it.
  return baseworks::encodedRawValue<TMDBPosterImageSize>(v, "TMDBPosterImageSize");
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBBackdropImageSize s) { v = rawValue(s); }
TMDBBackdropImageSize tag_invoke(boost::json::value_to_tag<TMDBBackdropImageSize>, const boost::json::value& v) {
  return baseworks::encodedRawValue<TMDBBackdropImageSize>(v, "TMDBBackdropImageSize");
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBStillImageSize s) { v = rawValue(s); }
TMDBStillImageSize tag_invoke(boost::json::value_to_tag<TMDBStillImageSize>, const boost::json::value& v) {
  return baseworks::encodedRawValue<TMDBStillImageSize>(v, "TMDBStillImageSize");
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBFacePosterImageSize s) { v = rawValue(s); }
TMDBFacePosterImageSize tag_invoke(boost::json::value_to_tag<TMDBFacePosterImageSize>, const boost::json::value& v) {
  // Face sizes are encoded as integers, so decoding expects a number and accepts only 150, 230,
  // 300 or 600; any other number, or a value that is not an integer, throws InvalidValueError.
  auto raw = baseworks::integerValue(v);
  auto s = raw ? faceSizeFromRawValue(static_cast<int>(*raw)) : std::nullopt;
  if (!s) throw baseworks::InvalidValueError("TMDBFacePosterImageSize", "unknown value");
  return *s;
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBLogoImageSize s) { v = rawValue(s); }
TMDBLogoImageSize tag_invoke(boost::json::value_to_tag<TMDBLogoImageSize>, const boost::json::value& v) {
  return baseworks::encodedRawValue<TMDBLogoImageSize>(v, "TMDBLogoImageSize");
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBPosterImage& image) {
  // Encodes as {"type": {"path" or "url": {"_0": text}}}, so decoding can restore which
  // alternative it was.
  const char* name = image.isURL() ? "url" : "path";
  v = boost::json::object{{"type", boost::json::object{{name, boost::json::object{{"_0", image.path()}}}}}};
}
TMDBPosterImage tag_invoke(boost::json::value_to_tag<TMDBPosterImage>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBPosterImage");
  // A missing "type", or a non-object at any level, throws before an alternative is chosen.
  const auto& type = baseworks::encodedObject(baseworks::required(baseworks::find(o, "type"), "type"), "type");
  // "path" is checked first, so an object holding both keys decodes as a path.
  if (const auto* p = type.if_contains("path")) return TMDBPosterImage::fromPath(baseworks::take<std::string>(baseworks::encodedObject(*p, "path"), "_0"));
  if (const auto* u = type.if_contains("url")) return TMDBPosterImage::fromURL(baseworks::take<std::string>(baseworks::encodedObject(*u, "url"), "_0"));
  throw baseworks::InvalidValueError("type", "neither \"path\" nor \"url\"");
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBBackdropImage& image) {
  // The remaining records encode as an object with a single "path" string, which take reads back
  // on decoding.
  v = boost::json::object{{"path", image.path}};
}
TMDBBackdropImage tag_invoke(boost::json::value_to_tag<TMDBBackdropImage>, const boost::json::value& v) {
  return TMDBBackdropImage(baseworks::take<std::string>(baseworks::encodedObject(v, "TMDBBackdropImage"), "path"));
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBStillImage& image) {
  v = boost::json::object{{"path", image.path}};
}
TMDBStillImage tag_invoke(boost::json::value_to_tag<TMDBStillImage>, const boost::json::value& v) {
  return TMDBStillImage(baseworks::take<std::string>(baseworks::encodedObject(v, "TMDBStillImage"), "path"));
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBFacePosterImage& image) {
  v = boost::json::object{{"path", image.path}};
}
TMDBFacePosterImage tag_invoke(boost::json::value_to_tag<TMDBFacePosterImage>, const boost::json::value& v) {
  return TMDBFacePosterImage(baseworks::take<std::string>(baseworks::encodedObject(v, "TMDBFacePosterImage"), "path"));
}
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBLogo& logo) {
  // Both logo fields are needed again when decoding, since each is read with take.
  v = boost::json::object{{"path", logo.path}, {"language", logo.language}};
}
TMDBLogo tag_invoke(boost::json::value_to_tag<TMDBLogo>, const boost::json::value& v) {
  const auto& o = baseworks::encodedObject(v, "TMDBLogo");
  return TMDBLogo{baseworks::take<std::string>(o, "path"), baseworks::take<std::string>(o, "language")};
}

}  // namespace vantry
