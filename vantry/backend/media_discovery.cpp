/*
 * Parses discovery sections from the backend. A type string such as "local_genres" or
 * "remote_trakt-list" picks a Local or Remote variant, filled from the "criteria" object, and an
 * optional sort string picks the order. pieces() splits both strings and drops empty pieces, so
 * stray or doubled separators are ignored. The response reader checks the array shape before
 * handing elements to baseworks::models.
 */
#include "vantry/backend/media_discovery.hpp"

#include "baseworks/construct.hpp"
#include "baseworks/text.hpp"
#include "netlace/errors.hpp"
#include "vantry/foundation/address.hpp"

namespace vantry {

using baseworks::JSONDictionary;
using baseworks::required;
using Section = LumenoServerMediaContentDiscoverySection;

namespace {

// Splits on the separator and drops empty pieces: "_remote__trakt-list_" gives ["remote",
// "trakt-list"], and an empty text gives no pieces. Looping while start <= size lets the final
// piece be taken.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Section::Type readType(const std::string& typeText, const JSONDictionary& criteria) {
  const auto parts = pieces(typeText, '_');
  // Only the first two pieces count; "remote" alone has one piece and is rejected.
  if (parts.size() < 2 || (parts[0] != "local" && parts[0] != "remote"))
    throw baseworks::InvalidValueError("type", "unknown section type \"" + typeText + "\"");
  const std::string_view kind = parts[1];
  if (parts[0] == "local") {
    // The ids go into a std::set, so duplicates collapse and input order is lost.
    if (kind == "genres") return Section::Local::genres(required(baseworks::set<std::int64_t>(criteria, "ids"), "ids"));
    if (kind == "companies")
      return Section::Local::companies(required(baseworks::set<std::int64_t>(criteria, "ids"), "ids"));
    if (kind == "keywords")
      return Section::Local::keywords(required(baseworks::set<std::string>(criteria, "ids"), "ids"));
    if (kind == "certifications") throw baseworks::TextError("unrecognized/unsupported");
    throw baseworks::InvalidValueError("type", "unknown local section \"" + typeText + "\"");
  }
  // strictInteger: per the tests, the string "8265" is refused where 8265 is accepted.
  if (kind == "tmdb-list") return Section::Remote::tmdbList(required(baseworks::strictInteger(criteria, "id"), "id"));
  if (kind == "trakt-list") return Section::Remote::traktList(required(baseworks::strictInteger(criteria, "id"), "id"));
  if (kind == "trakt-generic") {
    std::string path = required(baseworks::string(criteria, "path"), "path");
    std::optional<JSONDictionary> params;
    if (const auto* p = baseworks::dictionary(criteria, "params")) params = *p;
    return Section::Remote::traktGeneric(std::move(path), std::move(params));
  }
  throw baseworks::InvalidValueError("type", "unknown remote section \"" + typeText + "\"");
}

}  // namespace

std::optional<Section::Sort> Section::Sort::fromText(std::string_view text) {
  const auto parts = pieces(text, '.');
  // A single piece, as in "popularity", has no order and so yields no value.
  if (parts.size() < 2) return std::nullopt;
  auto order = enumFromRawValue(parts[1], std::type_identity<Order>{});
  if (!order) return std::nullopt;
  // The kind name is matched case-sensitively, so "Popularity.desc" yields no value.
  if (parts[0] == "popularity") return popularity(*order);
  if (parts[0] == "releaseDate") return releaseDate(*order);
  return std::nullopt;
}

std::string rawValue(Section::Order order) { return order == Section::Order::ascending ? "asc" : "desc"; }

std::optional<Section::Order> enumFromRawValue(std::string_view raw, std::type_identity<Section::Order>) {
  if (raw == "asc") return Section::Order::ascending;
  if (raw == "desc") return Section::Order::descending;
  return std::nullopt;
}

Section::LumenoServerMediaContentDiscoverySection(Type type, std::string title, bool isAdult, std::string imageURL,
                                                  Sort sortOrder)
    : type_(std::move(type)),
      title_(std::move(title)),
      isAdult_(isAdult),
      imageURL_(std::move(imageURL)),
      sortOrder_(sortOrder) {}

// type_ holds a placeholder until the last step, after criteria is read. Members initialize in
// declaration order (title, is_adult, image_url), so the first missing key among these is the one
// reported.
Section::LumenoServerMediaContentDiscoverySection(const JSONDictionary& json)
    : type_(Local{}),
      title_(required(baseworks::string(json, "title"), "title")),
      isAdult_(required(baseworks::integer(json, "is_adult"), "is_adult") != 0),
      imageURL_(required(baseworks::string(json, "image_url"), "image_url")) {
  if (!address_detail::parsedAddress(imageURL_)) throw baseworks::InvalidValueError("image_url", "not an address");
  auto sort = baseworks::string(json, "sort");
  // A missing sort, a non-string one, or text fromText cannot read all fall back to release date,
  // descending.
  sortOrder_ = (sort ? Sort::fromText(*sort) : std::nullopt).value_or(Sort::releaseDate(Order::descending));
  const auto& criteria = required(baseworks::dictionary(json, "criteria"), "criteria");
  type_ = readType(required(baseworks::string(json, "type"), "type"), criteria);
}

std::string Section::identifier() const {
  auto address = address_detail::parsedAddress(imageURL_);
  if (!address) return "";
  std::string last;
  for (auto segment : address->segments())
    if (!segment.empty()) last = segment;
  // A leading dot is a hidden name, not an extension.
  auto dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0) last.erase(dot);
  return last;
}

LumenoMediaDiscoveryResponse::ReturnType LumenoMediaDiscoveryResponse::constructResponse(const boost::json::value& json) {
  const auto* array = json.if_array();
  if (!array) throw netlace::ObjectConstructionError("expected a JSON array of objects");
  // A non-object element fails the whole answer here, before models() is reached.
  for (const auto& element : *array)
    if (!element.is_object()) throw netlace::ObjectConstructionError("expected a JSON array of objects");
  return baseworks::models<Section>(*array);
}

}  // namespace vantry
