#include "vantry/backend/constants.hpp"

#include "baseworks/text.hpp"

namespace vantry {

const std::string& LumenoAPIConstants::baseURL() {
  static const std::string value = baseworks::processInfoValue("LUMENO_BASE_URL_OVERRIDE", defaultBaseURL);
  return value;
}

}  // namespace vantry
