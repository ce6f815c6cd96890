/*
 * Describes requests on Put.io's per-key configuration store and the values they carry. Each
 * request names its key through config(), which becomes the path config/<key>. Get requests use
 * GET; update requests use PUT with a body of {"value": value()}. The response structs treat an
 * absent or null value as nothing stored, and otherwise unwrap it with configJSON. Typed items sit
 * inside the stored object under their own userConfigType key, whether the request key is that
 * type key or a profile's key from putioProfileConfigKey.
 */
#pragma once
// Put.io's per-user configuration store (one JSON value per key), which the app uses for its
// profiles and typed settings per profile.

#include "baseworks/construct.hpp"
#include "netlace/response.hpp"
#include "vantry/putio/request_base.hpp"

#include <boost/json.hpp>

#include <concepts>
#include <optional>
#include <string>
#include <vector>

namespace vantry {

// The configuration object of an answer's "value": an object, or JSON text holding an object
// (possibly JSON text inside JSON text). Throws MissingKeyError or InvalidValueError naming "value".
baseworks::JSONDictionary configJSON(const baseworks::JSONDictionary& json);

// The JSON constructor sets at most one of the two picture fields.
struct PutioUserProfile {
  std::string id;
  std::string name;
  std::optional<std::string> pictureURL;  // an absolute http(s) address, or absent
  // Put.io's picture text when it is not such an address: written back as it came, so a profile
  // read, edited and stored again keeps what Put.io held.
  std::optional<std::string> unusablePicture;

  // Throws InvalidValueError when pictureURL is given but is not an http or https address.
  PutioUserProfile(std::string id, std::string name, std::optional<std::string> pictureURL);
  // Requires id and name. A picture_url that is not a web address goes to unusablePicture instead
  // of failing.
  explicit PutioUserProfile(const baseworks::JSONDictionary& json);
  // Put.io's shape: {"id", "name", "picture_url"} (no picture_url when there is none).
  baseworks::JSONDictionary disassembledJSON() const;
  // Compares all four fields, unusablePicture included.
  bool operator==(const PutioUserProfile&) const = default;
};

// Boost.JSON conversion hooks, found through argument-dependent lookup, so value_from and value_to
// work on profiles.
void tag_invoke(boost::json::value_from_tag, boost::json::value& v, const PutioUserProfile& x);
PutioUserProfile tag_invoke(boost::json::value_to_tag<PutioUserProfile>, const boost::json::value& v);

// A type kept in the configuration under its own key, with an encoded form.
template <class T>
concept PutioAPIUserConfigItem = requires {
  { T::userConfigType() } -> std::convertible_to<std::string>;
} && requires(const T& t, const boost::json::value& v) {
  // Both conversions must compile for T, and userConfigType must yield something convertible to
  // std::string.
  boost::json::value_from(t);
  boost::json::value_to<T>(v);
};

// Requests on one configuration key.
class PutioAPIConfigRequest : public PutioAPINetworkRequest {
 public:
  using PutioAPINetworkRequest::PutioAPINetworkRequest;
  virtual std::string config() const = 0;
  // The key passes through putioPathSegment before it is joined to "config/".
  std::string urlPath() const override { return "config/" + putioPathSegment(config(), "configuration key"); }
};

class PutioAPIConfigGetRequest : public PutioAPIConfigRequest {
 public:
  using PutioAPIConfigRequest::PutioAPIConfigRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::GET; }
};

class PutioAPIConfigUpdateRequest : public PutioAPIConfigRequest {
 public:
  using PutioAPIConfigRequest::PutioAPIConfigRequest;
  netlace::NetworkMethod method() const override { return netlace::NetworkMethod::PUT; }
  virtual baseworks::JSONDictionary value() const = 0;
  // The body is always {"value": value()}, so subclasses supply only the stored object.
  netlace::NetworkRequestBody body() const override { return netlace::NetworkRequestBody::json({{"value", value()}}); }
};

struct PutioAPIConfigVersionGetResponse {
  std::int64_t version = 0;  // 0 when Put.io holds none
  explicit PutioAPIConfigVersionGetResponse(const baseworks::JSONDictionary& json);
};

struct PutioAPIUserProfilesResponse {
  std::vector<PutioUserProfile> profiles;
  explicit PutioAPIUserProfilesResponse(const baseworks::JSONDictionary& json);
};

// The item stored under T's key, or absent when Put.io holds nothing.
template <PutioAPIUserConfigItem T>
struct PutioAPIUserConfigGetResponse {
  std::optional<T> object;
  // An absent or null value leaves object empty. Otherwise the item is read from the stored object
  // under T's own key, even when the request used a profile's key.
  explicit PutioAPIUserConfigGetResponse(const baseworks::JSONDictionary& json) {
    const auto* value = baseworks::find(json, "value");
    if (!value || value->is_null()) return;
    baseworks::JSONDictionary config = configJSON(json);
    const std::string key = T::userConfigType();
    object = baseworks::decodeEncoded<T>(baseworks::required(baseworks::dictionary(config, key), key));
  }
};

// Reads the "version" key, whose value is expected as text holding a whole number.
class PutioAPIConfigVersionGetRequest final
    : public PutioAPIConfigGetRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIConfigVersionGetResponse> {
 public:
  explicit PutioAPIConfigVersionGetRequest(PutioAuthProviderRef authProvider)
      : PutioAPIConfigGetRequest(std::move(authProvider)) {}
  std::string config() const override { return "version"; }
};

class PutioAPIUserProfilesRequest final : public PutioAPIConfigGetRequest,
                                          public netlace::ObjectConstructibleResponse<PutioAPIUserProfilesResponse> {
 public:
  explicit PutioAPIUserProfilesRequest(PutioAuthProviderRef authProvider)
      : PutioAPIConfigGetRequest(std::move(authProvider)) {}
  std::string config() const override { return "profiles"; }
};

// Sends the whole list as the stored value of "profiles", so a profile left out of profiles_ is
// not kept in it.
class PutioAPIUpdateUserProfilesRequest final : public PutioAPIConfigUpdateRequest,
                                                public netlace::ObjectConstructibleResponse<PutioRequestStatus> {
 public:
  PutioAPIUpdateUserProfilesRequest(std::vector<PutioUserProfile> profiles, PutioAuthProviderRef authProvider)
      : PutioAPIConfigUpdateRequest(std::move(authProvider)), profiles_(std::move(profiles)) {}
  std::string config() const override { return "profiles"; }
  baseworks::JSONDictionary value() const override;

 private:
  std::vector<PutioUserProfile> profiles_;
};

template <PutioAPIUserConfigItem T>
class PutioAPIUserConfigGetRequest final
    : public PutioAPIConfigGetRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIUserConfigGetResponse<T>> {
 public:
  explicit PutioAPIUserConfigGetRequest(PutioAuthProviderRef authProvider)
      : PutioAPIConfigGetRequest(std::move(authProvider)) {}
  std::string config() const override { return T::userConfigType(); }
};

// The answer is decoded with the get response type, so it reads the item back under T's key
// whenever Put.io's answer carries a value.
template <PutioAPIUserConfigItem T>
class PutioAPIUserConfigUpdateRequest final
    : public PutioAPIConfigUpdateRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIUserConfigGetResponse<T>> {
 public:
  PutioAPIUserConfigUpdateRequest(PutioAuthProviderRef authProvider, T object)
      : PutioAPIConfigUpdateRequest(std::move(authProvider)), object_(std::move(object)) {}
  std::string config() const override { return T::userConfigType(); }
  // Stores {key: item}, the shape PutioAPIUserConfigGetResponse reads back.
  baseworks::JSONDictionary value() const override {
    return {{T::userConfigType(), netlace::dictionary(object_)}};
  }

 private:
  T object_;
};

// The key of a per-profile item: the profile id, "_", the item's key.
template <PutioAPIUserConfigItem T>
std::string putioProfileConfigKey(const PutioUserProfile& profile) {
  // For a profile with id "p1" and a type key "settings" this gives "p1_settings", so each
  // profile's items sit under separate configuration keys.
  return profile.id + "_" + std::string(T::userConfigType());
}

template <PutioAPIUserConfigItem T>
class PutioAPIUserProfileConfigGetRequest final
    : public PutioAPIConfigGetRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIUserConfigGetResponse<T>> {
 public:
  PutioAPIUserProfileConfigGetRequest(PutioUserProfile profile, PutioAuthProviderRef authProvider)
      : PutioAPIConfigGetRequest(std::move(authProvider)), profile_(std::move(profile)) {}
  std::string config() const override { return putioProfileConfigKey<T>(profile_); }

 private:
  PutioUserProfile profile_;
};

template <PutioAPIUserConfigItem T>
class PutioAPIUserProfileConfigUpdateRequest final
    : public PutioAPIConfigUpdateRequest,
      public netlace::ObjectConstructibleResponse<PutioAPIUserConfigGetResponse<T>> {
 public:
  PutioAPIUserProfileConfigUpdateRequest(PutioAuthProviderRef authProvider, PutioUserProfile profile, T object)
      : PutioAPIConfigUpdateRequest(std::move(authProvider)), profile_(std::move(profile)), object_(std::move(object)) {}
  std::string config() const override { return putioProfileConfigKey<T>(profile_); }
  // The item is nested under its plain type key even though the request's key is the profile's,
  // which matches what the get response looks for.
  baseworks::JSONDictionary value() const override {
    return {{T::userConfigType(), netlace::dictionary(object_)}};
  }

 private:
  PutioUserProfile profile_;
  T object_;
};

// A PUT to "config" itself with {"config": {"version": version_}}, unlike the per-key requests.
class PutioAPIUserConfigDumpRequest final : public PutioAPINetworkPUTRequest,
                                            public netlace::ObjectConstructibleResponse<PutioRequestStatus> {
 public:
  PutioAPIUserConfigDumpRequest(PutioAuthProviderRef authProvider, std::int64_t version)
      : PutioAPINetworkPUTRequest(std::move(authProvider)), version_(version) {}
  std::string urlPath() const override { return "config"; }
  netlace::NetworkRequestBody body() const override {
    return netlace::NetworkRequestBody::json({{"config", baseworks::JSONDictionary{{"version", version_}}}});
  }

 private:
  std::int64_t version_;
};

}  // namespace vantry
