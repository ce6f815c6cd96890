#pragma once
// The catalogue of profile avatars: titled sections of rows of pictures, each with a colour.

#include "baseworks/json.hpp"
#include "vantry/backend/request_base.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantry {

class LumenoAvatar {
 public:
  static const std::string& defaultColor();  // "#AC92B4"

  LumenoAvatar(std::string url, std::string color);
  // A lone avatar: "url" (mandatory, must parse as an address) and "color" (default defaultColor()).
  explicit LumenoAvatar(const baseworks::JSONDictionary& json);

  const std::string& pictureURL() const { return pictureURL_; }
  const std::string& colorString() const { return colorString_; }

  bool operator==(const LumenoAvatar&) const = default;

 private:
  std::string pictureURL_;
  std::string colorString_;
};

struct LumenoAvatarSection {
  std::optional<std::string> title;
  std::vector<std::vector<LumenoAvatar>> avatarRows;

  LumenoAvatarSection(std::optional<std::string> title, std::vector<std::vector<LumenoAvatar>> avatarRows)
      : title(std::move(title)), avatarRows(std::move(avatarRows)) {}
  // A section of the catalogue answer: optional "title", mandatory "url_base" and "avatar_rows"
  // (arrays of {"image_path", "color"}); a picture is "url_base" followed directly by "image_path".
  explicit LumenoAvatarSection(const baseworks::JSONDictionary& json);
  bool operator==(const LumenoAvatarSection&) const = default;
};

struct LumenoAPIAvailableAvatarsResponse {
  std::vector<LumenoAvatarSection> sections;
  // "sections" is mandatory; any malformed section, row or avatar fails the whole answer.
  explicit LumenoAPIAvailableAvatarsResponse(const baseworks::JSONDictionary& json);
};

class LumenoAPIAvailableAvatarsRequest final
    : public LumenoAPINetworkGetRequest,
      public netlace::ObjectConstructibleResponse<LumenoAPIAvailableAvatarsResponse> {
 public:
  using LumenoAPINetworkGetRequest::LumenoAPINetworkGetRequest;
  std::string urlPath() const override { return "avatar-fetch"; }
  int functionVersion() const override { return 2; }
};

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const LumenoAvatar& avatar);
LumenoAvatar tag_invoke(boost::json::value_to_tag<LumenoAvatar>, const boost::json::value& json);

}  // namespace vantry

template <>
struct std::hash<vantry::LumenoAvatar> {
  std::size_t operator()(const vantry::LumenoAvatar& a) const noexcept;
};
