/*
 * Derives an account's host from its address and joins it with the credentials into a rate-limiter
 * key.
 */
#include "vantry/iptv/account.hpp"

#include "vantry/foundation/address.hpp"

namespace vantry {

std::string hostFromURL(const std::string& url) {
  return address_detail::hostOrText(url, true);
}

std::string IPTVAccount::combinedKey() const { return hostFromURL(url()) + "-" + username() + "-" + password(); }

}  // namespace vantry
