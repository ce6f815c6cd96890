#pragma once
// One notion of "parses as an address" (an RFC 3986 URI reference that is not empty) for the
// backend models, the IPTV accounts and the IPTV login repair, so every caller agrees.

#include <boost/url.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vantry::address_detail {

inline std::optional<boost::urls::url_view> parsedAddress(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto parsed = boost::urls::parse_uri_reference(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

inline bool hasHost(const boost::urls::url_view& address) {
  return address.has_authority() && !address.encoded_host().empty();
}

// The host of the address (percent-encoded or decoded), or the whole text when it has none.
inline std::string hostOrText(const std::string& text, bool decoded) {
  auto address = parsedAddress(text);
  if (!address || !hasHost(*address)) return text;
  return decoded ? std::string(address->host()) : std::string(address->encoded_host());
}

}  // namespace vantry::address_detail
