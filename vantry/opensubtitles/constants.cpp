/*
 * Resolves the OpenSubtitles REST base address once, on first call, and returns that same string
 * afterwards.
 */
#include "vantry/opensubtitles/constants.hpp"

#include "vantry/foundation/service_bases.hpp"

namespace vantry {

const std::string& OpenSubtitlesAPIConstants::baseURL() {
  static const std::string value = *serviceBaseAddress("opensubtitles");
  return value;
}

}  // namespace vantry
