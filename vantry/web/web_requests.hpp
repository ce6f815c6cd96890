/*
 * Declares the typed requests and answer models for the product web API. Each request class joins
 * a GET or POST base with an ObjectConstructibleResponse of its answer type, so a session can send
 * the request and build the answer from the returned JSON dictionary. A request names a path under
 * the base URL and hands its key provider to authenticatedParameters, which supplies the "secret"
 * query entry. Extra entries come from additionalURLParameters. Television sign-in takes two calls
 * in order: the token request issues a token, and the verification request exchanges that token
 * for an access token.
 */
#pragma once
// The product web API: television sign-in by code, download options, avatars and the login page.

#include "vantry/web/web_request_base.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vantry {

enum class VantryDownloadContentType { movie, episode };
// Gives the text sent as the content_type query value; the tests expect "movie" and "episode".
std::string_view rawValue(VantryDownloadContentType type);
// The std::type_identity argument selects this overload by the enum type.
std::optional<VantryDownloadContentType> enumFromRawValue(std::string_view raw, std::type_identity<VantryDownloadContentType>);

struct VantryDownloadOption {
  std::string title;
  // Must be a JSON number such as 1.5e9; a text like "2000" is rejected.
  double size;
  std::string url;
  // Free text such as "high", "low" or "medium" in the tests.
  std::string popularity;
  // "title", "url" and "popularity" texts and "size" a JSON number, all required.
  explicit VantryDownloadOption(const baseworks::JSONDictionary& json);
  bool operator==(const VantryDownloadOption&) const = default;
};

class VantryAvatar {
 public:
  // An absolute http or https address; anything else throws baseworks::InvalidValueError.
  explicit VantryAvatar(std::string url);
  // Reads the "url" entry and applies the same address check as the string constructor.
  explicit VantryAvatar(const baseworks::JSONDictionary& json);
  const std::string& pictureURL() const { return pictureURL_; }
  bool operator==(const VantryAvatar&) const = default;

 private:
  std::string pictureURL_;
};

struct VantryAPITVTokenResponse {
  std::string token;
  // Taken from the "url" key; an answer without it throws.
  std::string urlString;
  explicit VantryAPITVTokenResponse(const baseworks::JSONDictionary& json);
};

struct VantryAPITVTokenVerficiationResponse {
  std::string accessToken;
  explicit VantryAPITVTokenVerficiationResponse(const baseworks::JSONDictionary& json);
};

struct VantryAPIDownloadOptionsResponse {
  // Built from the "content" array in server order. Items that fail to parse are left out, but a
  // missing "content" key makes the whole answer throw.
  std::vector<VantryDownloadOption> options;
  explicit VantryAPIDownloadOptionsResponse(const baseworks::JSONDictionary& json);
};

struct VantryAPIAvailableAvatarsReponse {
  // Each row is kept even when empty, and bad entries are dropped from their row. A row that is
  // not an array makes the whole answer throw.
  std::vector<std::vector<VantryAvatar>> avatars;  // rows
  explicit VantryAPIAvailableAvatarsReponse(const baseworks::JSONDictionary& json);
};

// Sent as POST, unlike the other requests here.
class VantryAPITVTokenRequest final : public VantryAPINetworkPostRequest,
                                      public netlace::ObjectConstructibleResponse<VantryAPITVTokenResponse> {
 public:
  explicit VantryAPITVTokenRequest(std::shared_ptr<const VantryAPIKeyProvider> authProvider);
  std::string urlPath() const override { return "request-tv-token"; }
  bool mayStoreOnDisk() const override { return false; }  // the answer is a sign-in token
  VantryAPIAuthenticatedParameters authenticatedParameters() const override { return {authProvider_}; }

 private:
  std::shared_ptr<const VantryAPIKeyProvider> authProvider_;
};

class VantryAPITVTokenVerficiationRequest final
    : public VantryAPINetworkGetRequest,
      public netlace::ObjectConstructibleResponse<VantryAPITVTokenVerficiationResponse> {
 public:
  VantryAPITVTokenVerficiationRequest(std::string token, std::shared_ptr<const VantryAPIKeyProvider> authProvider);
  const std::string& token() const { return token_; }
  // "exchange-tokens/" and the token, escaped so it stays in the path ("/" kept).
  std::string urlPath() const override;
  VantryAPIAuthenticatedParameters authenticatedParameters() const override { return {authProvider_}; }
  bool mayStoreOnDisk() const override { return false; }  // the answer is an access token

 private:
  std::string token_;
  std::shared_ptr<const VantryAPIKeyProvider> authProvider_;
};

class VantryAPIDownloadOptionsRequest final
    : public VantryAPINetworkGetRequest,
      public netlace::ObjectConstructibleResponse<VantryAPIDownloadOptionsResponse> {
 public:
  // putioAccessToken stays outside the authenticated parameters and is sent as "access_token".
  VantryAPIDownloadOptionsRequest(std::string query, VantryDownloadContentType contentType,
                                  std::shared_ptr<const VantryAPIKeyProvider> authProvider, std::string putioAccessToken);
  const std::string& query() const { return query_; }
  VantryDownloadContentType contentType() const { return contentType_; }

  std::string urlPath() const override { return "download-options"; }
  // The query travels with the provider's secret, so "the matrix" becomes query=the%20matrix.
  VantryAPIAuthenticatedParameters authenticatedParameters() const override { return {authProvider_, {{"query", query_}}}; }
  // Adds "access_token" and "content_type", the latter from rawValue of the content type.
  netlace::Parameters additionalURLParameters() const override;

 private:
  std::string query_;
  VantryDownloadContentType contentType_;
  std::shared_ptr<const VantryAPIKeyProvider> authProvider_;
  std::string putioAccessToken_;
};

class VantryAPIAvailableAvatarsRequest final
    : public VantryAPINetworkGetRequest,
      public netlace::ObjectConstructibleResponse<VantryAPIAvailableAvatarsReponse> {
 public:
  explicit VantryAPIAvailableAvatarsRequest(std::shared_ptr<const VantryAPIKeyProvider> authProvider);
  std::string urlPath() const override { return "avatars"; }
  VantryAPIAuthenticatedParameters authenticatedParameters() const override { return {authProvider_}; }
  // The final URL ends "secret=...&version=1".
  netlace::Parameters additionalURLParameters() const override { return {{"version", "1"}}; }

 private:
  std::shared_ptr<const VantryAPIKeyProvider> authProvider_;
};

struct VantryAPIURLHelpers {
  // The login page with only "secret" in its query; throws netlace::InvalidURLError when it fails.
  static std::string loginURL(std::shared_ptr<const VantryAPIKeyProvider> authProvider);
};

}  // namespace vantry
