#pragma once

#include <string>

namespace vantry {

struct TraktAPIConstants {
  // The Trakt API base address, ending in "/".
  static const std::string& baseURL();
};

}  // namespace vantry
