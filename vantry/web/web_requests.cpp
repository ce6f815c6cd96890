/*
 * Reads the web API's answers into models and builds its requests. Each answer type throws when a
 * required key is missing or mistyped, and lists of models go through baseworks::models. Each
 * request keeps its key provider and any extra inputs, adding a path or extra query entries to
 * what VantryAPINetworkRequest supplies. loginURL builds the same secret-bearing query for a fixed
 * login address.
 */
#include "vantry/web/web_requests.hpp"

#include "baseworks/construct.hpp"
#include "vantry/foundation/service_bases.hpp"
#include "vantry/web/constants.hpp"

#include <boost/url/parse.hpp>

namespace vantry {

using baseworks::required;

// Any value other than movie maps to "episode", so both enum values round-trip through
// enumFromRawValue.
std::string_view rawValue(VantryDownloadContentType type) {
  return type == VantryDownloadContentType::movie ? "movie" : "episode";
}

// Only the exact lowercase texts match; any other text, including an empty one, gives nullopt. The
// type_identity tag selects this overload by its result type.
std::optional<VantryDownloadContentType> enumFromRawValue(std::string_view raw, std::type_identity<VantryDownloadContentType>) {
  if (raw == "movie") return VantryDownloadContentType::movie;
  if (raw == "episode") return VantryDownloadContentType::episode;
  return std::nullopt;
}

// size must be a JSON number, while popularity is read as text, so a numeric popularity throws.
VantryDownloadOption::VantryDownloadOption(const baseworks::JSONDictionary& json)
    : title(required(baseworks::string(json, "title"), "title")),
      size(required(baseworks::strictNumber(json, "size"), "size")),
      url(required(baseworks::string(json, "url"), "url")),
      popularity(required(baseworks::string(json, "popularity"), "popularity")) {}

// Both constructors pass through this check, so no VantryAvatar holds a relative or non-web
// address.
VantryAvatar::VantryAvatar(std::string url) : pictureURL_(std::move(url)) {
  if (!isWebAddress(pictureURL_)) throw baseworks::InvalidValueError("url", "not an absolute http or https address");
}

VantryAvatar::VantryAvatar(const baseworks::JSONDictionary& json)
    : VantryAvatar(required(baseworks::string(json, "url"), "url")) {}

VantryAPITVTokenResponse::VantryAPITVTokenResponse(const baseworks::JSONDictionary& json)
    : token(required(baseworks::string(json, "token"), "token")),
      urlString(required(baseworks::string(json, "url"), "url")) {}

VantryAPITVTokenVerficiationResponse::VantryAPITVTokenVerficiationResponse(const baseworks::JSONDictionary& json)
    : accessToken(required(baseworks::string(json, "access_token"), "access_token")) {}

VantryAPIDownloadOptionsResponse::VantryAPIDownloadOptionsResponse(const baseworks::JSONDictionary& json)
    : options(baseworks::models<VantryDownloadOption>(required(baseworks::array(json, "content"), "content"))) {}

// avatars is an array of rows, each of which is itself an array. A row that is not an array fails
// the whole answer, while models reads the entries within each row, so the result keeps the row
// layout.
VantryAPIAvailableAvatarsReponse::VantryAPIAvailableAvatarsReponse(const baseworks::JSONDictionary& json) {
  const auto& rows = required(baseworks::array(json, "avatars"), "avatars");
  avatars.reserve(rows.size());
  for (const auto& row : rows) {
    const auto* items = row.if_array();
    if (!items) throw baseworks::InvalidValueError("avatars", "a row is not an array");
    avatars.push_back(baseworks::models<VantryAvatar>(*items));
  }
}

VantryAPITVTokenRequest::VantryAPITVTokenRequest(std::shared_ptr<const VantryAPIKeyProvider> authProvider)
    : authProvider_(std::move(authProvider)) {}

VantryAPITVTokenVerficiationRequest::VantryAPITVTokenVerficiationRequest(std::string token,
                                                                         std::shared_ptr<const VantryAPIKeyProvider> authProvider)
    : token_(std::move(token)), authProvider_(std::move(authProvider)) {}

std::string VantryAPITVTokenVerficiationRequest::urlPath() const {
  // The token is encoded with the segment character set before it is placed after
  // "exchange-tokens/".
  return "exchange-tokens/" + netlace::encodedPathSegments(token_, netlace::PathSegmentCharacters::segment);
}

VantryAPIDownloadOptionsRequest::VantryAPIDownloadOptionsRequest(std::string query, VantryDownloadContentType contentType,
                                                                 std::shared_ptr<const VantryAPIKeyProvider> authProvider,
                                                                 std::string putioAccessToken)
    : query_(std::move(query)),
      contentType_(contentType),
      authProvider_(std::move(authProvider)),
      putioAccessToken_(std::move(putioAccessToken)) {}

// Both entries are always sent, even when the access token is empty, and they win over stored
// parameters with equal keys.
netlace::Parameters VantryAPIDownloadOptionsRequest::additionalURLParameters() const {
  return {{"content_type", std::string(rawValue(contentType_))}, {"access_token", putioAccessToken_}};
}

VantryAPIAvailableAvatarsRequest::VantryAPIAvailableAvatarsRequest(std::shared_ptr<const VantryAPIKeyProvider> authProvider)
    : authProvider_(std::move(authProvider)) {}

// The parameters start empty, so the query holds only the secret. A null provider is rejected by
// the VantryAPIAuthenticatedParameters constructor, which throws.
std::string VantryAPIURLHelpers::loginURL(std::shared_ptr<const VantryAPIKeyProvider> authProvider) {
  VantryAPIAuthenticatedParameters parameters(std::move(authProvider));
  return netlace::urlWithURLString(VantryAPIConstants::baseURL() + "login", parameters.generatedUrlParameters());
}

}  // namespace vantry
