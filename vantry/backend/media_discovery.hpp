#pragma once
// Home-screen discovery sections: where a row's titles come from (a local filter over TMDB genres,
// companies or keywords, or a remote TMDB or Trakt list), how they are sorted, and its picture.

#include "baseworks/json.hpp"
#include "vantry/backend/request_base.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantry {

class LumenoServerMediaContentDiscoverySection {
 public:
  enum class Order { ascending, descending };

  struct Sort {
    enum class Kind { popularity, releaseDate };
    Kind kind = Kind::releaseDate;
    Order order = Order::descending;

    static Sort popularity(Order order) { return {Kind::popularity, order}; }
    static Sort releaseDate(Order order) { return {Kind::releaseDate, order}; }
    // "popularity.asc", "releaseDate.desc", ...: split at "." with empty pieces dropped, pieces
    // after the second ignored; anything else has no value.
    static std::optional<Sort> fromText(std::string_view text);
    bool operator==(const Sort&) const = default;
  };

  struct Local {
    enum class Kind { genres, companies, keywords, certifications };
    Kind kind = Kind::genres;
    std::set<std::int64_t> ids;    // genres, companies
    std::set<std::string> texts;   // keywords, certifications

    static Local genres(std::set<std::int64_t> ids) { return {Kind::genres, std::move(ids), {}}; }
    static Local companies(std::set<std::int64_t> ids) { return {Kind::companies, std::move(ids), {}}; }
    static Local keywords(std::set<std::string> texts) { return {Kind::keywords, {}, std::move(texts)}; }
    static Local certifications(std::set<std::string> texts) { return {Kind::certifications, {}, std::move(texts)}; }
    bool operator==(const Local&) const = default;
  };

  struct Remote {
    enum class Kind { tmdbList, traktList, traktGeneric };
    Kind kind = Kind::tmdbList;
    std::int64_t id = 0;                                   // tmdbList, traktList
    std::string path;                                      // traktGeneric
    std::optional<baseworks::JSONDictionary> paramters;    // traktGeneric

    static Remote tmdbList(std::int64_t id) { return {Kind::tmdbList, id, {}, std::nullopt}; }
    static Remote traktList(std::int64_t id) { return {Kind::traktList, id, {}, std::nullopt}; }
    // The parameters are copied into default storage: a copy keeps its source's memory resource,
    // and an answer's parse arena must neither live as long as the section nor be shared by threads
    // that copy it.
    static Remote traktGeneric(std::string path, std::optional<baseworks::JSONDictionary> paramters) {
      if (paramters) {
        // Assignment would keep the target's resource: build the copy, then put it in place.
        baseworks::JSONDictionary owned(*paramters, boost::json::storage_ptr());
        paramters.reset();
        paramters.emplace(std::move(owned));
      }
      return {Kind::traktGeneric, 0, std::move(path), std::move(paramters)};
    }
    bool operator==(const Remote&) const = default;
  };

  using Type = std::variant<Local, Remote>;

  LumenoServerMediaContentDiscoverySection(Type type, std::string title, bool isAdult, std::string imageURL, Sort sortOrder);
  // Throws the error of required() for a missing or mistyped mandatory value, InvalidValueError for
  // an unknown type, and TextError("unrecognized/unsupported") for certifications.
  explicit LumenoServerMediaContentDiscoverySection(const baseworks::JSONDictionary& json);

  const Type& type() const { return type_; }
  const std::string& title() const { return title_; }
  bool isAdult() const { return isAdult_; }
  const std::string& imageURL() const { return imageURL_; }
  const Sort& sortOrder() const { return sortOrder_; }
  // The image address's last path component without its extension.
  std::string identifier() const;

  bool operator==(const LumenoServerMediaContentDiscoverySection&) const = default;

 private:
  Type type_;
  std::string title_;
  bool isAdult_ = false;
  std::string imageURL_;
  Sort sortOrder_;
};

std::string rawValue(LumenoServerMediaContentDiscoverySection::Order order);  // "asc", "desc"
std::optional<LumenoServerMediaContentDiscoverySection::Order> enumFromRawValue(
    std::string_view raw, std::type_identity<LumenoServerMediaContentDiscoverySection::Order>);

// The answer must be a JSON array of objects; a section that does not read is left out and the others
// keep their order.
struct LumenoMediaDiscoveryResponse {
  static constexpr netlace::BodyFormat bodyFormat = netlace::BodyFormat::json;
  using ObjectType = LumenoServerMediaContentDiscoverySection;
  using ReturnType = std::vector<LumenoServerMediaContentDiscoverySection>;
  static ReturnType constructResponse(const boost::json::value& json);
};

class LumenoAPIMediaDiscoveryRequest final : public LumenoAPINetworkGetRequest, public LumenoMediaDiscoveryResponse {
 public:
  using LumenoAPINetworkGetRequest::LumenoAPINetworkGetRequest;
  std::string urlPath() const override { return "media-discovery"; }
  int functionVersion() const override { return 3; }
  netlace::NetworkRequestCache cacheType() const override { return netlace::NetworkRequestCache::seconds(259200); }
};

}  // namespace vantry
