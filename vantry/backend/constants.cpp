/*
 * Returns backendBaseURL() as the backend API's base address.
 */
#include "vantry/backend/constants.hpp"

#include "vantry/foundation/service_bases.hpp"

namespace vantry {

const std::string& LumenoAPIConstants::baseURL() { return backendBaseURL(); }

}  // namespace vantry
