#pragma once

#include <string>

namespace vantry {

struct OpenSubtitlesAPIConstants {
  // The REST API's base address, ending in "/api/v1/".
  static const std::string& baseURL();
};

}  // namespace vantry
