#pragma once
// TMDB artwork: image records, rendition sizes, the image address rule (image base, size path,
// file path) and the provider helpers through which titles expose their artwork.

#include "baseworks/json.hpp"

#include <boost/json.hpp>

#include <array>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vantry {

enum class TMDBPosterImageSize { w92, w154, w185, w342, w500, w780, original };
enum class TMDBBackdropImageSize { w300, w780, w1280, original };
enum class TMDBStillImageSize { w92, w185, w300, w500, w780, original };
// Raw values are the pixel sizes 150, 230, 300 and 600.
enum class TMDBFacePosterImageSize { w150 = 150, w230 = 230, w300 = 300, w600 = 600 };
enum class TMDBLogoImageSize { original };

std::string_view rawValue(TMDBPosterImageSize size);
std::string_view rawValue(TMDBBackdropImageSize size);
std::string_view rawValue(TMDBStillImageSize size);
int rawValue(TMDBFacePosterImageSize size);
std::string_view rawValue(TMDBLogoImageSize size);

std::string sizePath(TMDBPosterImageSize size);
std::string sizePath(TMDBBackdropImageSize size);
std::string sizePath(TMDBStillImageSize size);
std::string sizePath(TMDBFacePosterImageSize size);  // "w150_and_h150_face"
std::string sizePath(TMDBLogoImageSize size);

std::optional<TMDBPosterImageSize> enumFromRawValue(std::string_view raw, std::type_identity<TMDBPosterImageSize>);
std::optional<TMDBBackdropImageSize> enumFromRawValue(std::string_view raw, std::type_identity<TMDBBackdropImageSize>);
std::optional<TMDBStillImageSize> enumFromRawValue(std::string_view raw, std::type_identity<TMDBStillImageSize>);
std::optional<TMDBFacePosterImageSize> faceSizeFromRawValue(int raw);
std::optional<TMDBLogoImageSize> enumFromRawValue(std::string_view raw, std::type_identity<TMDBLogoImageSize>);

template <class S>
concept TMDBImageSizeType = requires(S s) {
  { sizePath(s) } -> std::convertible_to<std::string>;
};

// Nearest rendition for a width in points; a width on a bound takes the smaller size, anything
// outside the table (larger, negative, not a number) the largest.
TMDBPosterImageSize closestPosterSizeTo(double width);
TMDBFacePosterImageSize closestFaceSizeTo(double width);

// The image base, the size path and the file path as TMDB gives it; absent when that is no address.
std::optional<std::string> imageURLForPathAndSize(std::string_view path, std::string_view sizePath);
template <TMDBImageSizeType S>
std::optional<std::string> imageURLForPathAndSize(std::string_view path, S size) {
  return imageURLForPathAndSize(path, sizePath(size));
}
// True for an absolute address with a host.
bool isAddressWithHost(std::string_view text);

// A record that turns its file path into an image address for one of its rendition sizes.
template <class T>
concept TMDBImageURLGeneratable = TMDBImageSizeType<typename T::SizeType> && requires(const T& t, typename T::SizeType s) {
  { t.imageURLForSize(s) } -> std::same_as<std::optional<std::string>>;
};

class TMDBPosterImage {
 public:
  using SizeType = TMDBPosterImageSize;
  struct Path {
    std::string value;
    bool operator==(const Path&) const = default;
  };
  struct URL {
    std::string value;
    bool operator==(const URL&) const = default;
  };
  using LinkType = std::variant<Path, URL>;

  static TMDBPosterImage fromPath(std::string path) { return TMDBPosterImage(Path{std::move(path)}); }
  static TMDBPosterImage fromURL(std::string url) { return TMDBPosterImage(URL{std::move(url)}); }
  // A full address with a host is kept as an address; any other text as a TMDB file path.
  static TMDBPosterImage fromString(std::string text);
  // Reads "poster_path" (required).
  explicit TMDBPosterImage(const baseworks::JSONDictionary& json);
  explicit TMDBPosterImage(LinkType type) : type(std::move(type)) {}

  LinkType type;

  bool isURL() const { return std::holds_alternative<URL>(type); }
  // The file path, or the address's text.
  const std::string& path() const;
  // An address is returned as it is for every size.
  std::optional<std::string> imageURLForSize(TMDBPosterImageSize size) const;
  static TMDBPosterImageSize closestSizeTo(double width) { return closestPosterSizeTo(width); }

  bool operator==(const TMDBPosterImage&) const = default;
};

struct TMDBBackdropImage {
  using SizeType = TMDBBackdropImageSize;
  std::string path;
  explicit TMDBBackdropImage(std::string path) : path(std::move(path)) {}
  explicit TMDBBackdropImage(const baseworks::JSONDictionary& json);  // "backdrop_path"
  std::optional<std::string> imageURLForSize(TMDBBackdropImageSize size) const { return imageURLForPathAndSize(path, size); }
  bool operator==(const TMDBBackdropImage&) const = default;
};

struct TMDBStillImage {
  using SizeType = TMDBStillImageSize;
  std::string path;
  explicit TMDBStillImage(std::string path) : path(std::move(path)) {}
  explicit TMDBStillImage(const baseworks::JSONDictionary& json);  // "still_path"
  std::optional<std::string> imageURLForSize(TMDBStillImageSize size) const { return imageURLForPathAndSize(path, size); }
  bool operator==(const TMDBStillImage&) const = default;
};

struct TMDBFacePosterImage {
  using SizeType = TMDBFacePosterImageSize;
  std::string path;
  explicit TMDBFacePosterImage(std::string path) : path(std::move(path)) {}
  explicit TMDBFacePosterImage(const baseworks::JSONDictionary& json);  // "profile_path"
  std::optional<std::string> imageURLForSize(TMDBFacePosterImageSize size) const { return imageURLForPathAndSize(path, size); }
  static TMDBFacePosterImageSize closestSizeTo(double width) { return closestFaceSizeTo(width); }
  bool operator==(const TMDBFacePosterImage&) const = default;
};

struct TMDBLogo {
  std::string path;
  std::string language;  // ISO 639-1
  bool operator==(const TMDBLogo&) const = default;
};

struct TMDBLogoImageProvider {
  // The first logo of "images"."logos" whose "file_path" ends in "png" and that names a language.
  static std::optional<TMDBLogo> logo(const baseworks::JSONDictionary& json);
};

// The logo in its original rendition; when restricted, only if its language is the current one
// (the language override, else the device's language).
std::optional<std::string> logoImageURLForSize(const std::optional<TMDBLogo>& logo, bool restrictedToCurrentLanguage);

struct TMDBBackdropProviderWrapper {
  std::optional<TMDBBackdropImage> backdrop;
  bool operator==(const TMDBBackdropProviderWrapper&) const = default;
};

// Provider helpers: a poster provider has `poster` (a field or, for videos, a function).
template <class T>
std::optional<TMDBPosterImage> posterOf(const T& provider) {
  if constexpr (requires { provider.poster(); }) {
    return provider.poster();
  } else {
    return provider.poster;
  }
}
template <class T>
std::optional<std::string> posterUniqueIdentifier(const T& provider) {
  auto poster = posterOf(provider);
  if (!poster) return std::nullopt;
  return poster->path();
}
// Titles answer their poster as the backdrop fallback; other backdrop providers have none.
template <class T>
std::optional<TMDBPosterImage> backdropFallbackPoster(const T&) {
  return std::nullopt;
}

// Encoded forms.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBPosterImageSize s);
TMDBPosterImageSize tag_invoke(boost::json::value_to_tag<TMDBPosterImageSize>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBBackdropImageSize s);
TMDBBackdropImageSize tag_invoke(boost::json::value_to_tag<TMDBBackdropImageSize>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBStillImageSize s);
TMDBStillImageSize tag_invoke(boost::json::value_to_tag<TMDBStillImageSize>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBFacePosterImageSize s);
TMDBFacePosterImageSize tag_invoke(boost::json::value_to_tag<TMDBFacePosterImageSize>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, TMDBLogoImageSize s);
TMDBLogoImageSize tag_invoke(boost::json::value_to_tag<TMDBLogoImageSize>, const boost::json::value& v);

void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBPosterImage& image);
TMDBPosterImage tag_invoke(boost::json::value_to_tag<TMDBPosterImage>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBBackdropImage& image);
TMDBBackdropImage tag_invoke(boost::json::value_to_tag<TMDBBackdropImage>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBStillImage& image);
TMDBStillImage tag_invoke(boost::json::value_to_tag<TMDBStillImage>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBFacePosterImage& image);
TMDBFacePosterImage tag_invoke(boost::json::value_to_tag<TMDBFacePosterImage>, const boost::json::value& v);
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const TMDBLogo& logo);
TMDBLogo tag_invoke(boost::json::value_to_tag<TMDBLogo>, const boost::json::value& v);

}  // namespace vantry

template <>
struct std::hash<vantry::TMDBPosterImage> {
  std::size_t operator()(const vantry::TMDBPosterImage& image) const noexcept {
    return std::hash<std::string>{}(image.path()) ^ (image.isURL() ? 0x9e3779b9u : 0u);
  }
};
