#include "vantry/iptv/account.hpp"

#include <boost/url.hpp>

namespace vantry {

std::string hostFromURL(const std::string& url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return url;
  return parsed->host();
}

std::string IPTVAccount::combinedKey() const { return hostFromURL(url()) + "-" + username() + "-" + password(); }

}  // namespace vantry
