/*
 * Reads each named service's base address once, on first use, and keeps it for every later call.
 */
#include "vantry/web/constants.hpp"

#include "vantry/foundation/service_bases.hpp"

namespace vantry {

const std::string& VantryAPIConstants::baseURL() {
  static const std::string value = *serviceBaseAddress("web");
  return value;
}

const std::string& SponsaAPIConstants::baseURL() {
  static const std::string value = *serviceBaseAddress("referral");
  return value;
}

}  // namespace vantry
