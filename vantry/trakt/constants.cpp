/*
 * Resolves the Trakt base address on the first call and returns that same stored string on every
 * later call.
 */
#include "vantry/trakt/constants.hpp"

#include "vantry/foundation/service_bases.hpp"

namespace vantry {

const std::string& TraktAPIConstants::baseURL() {
  static const std::string value = *serviceBaseAddress("trakt");
  return value;
}

}  // namespace vantry
