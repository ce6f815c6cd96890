#pragma once

#include <string>

namespace vantry {

struct VantryAPIConstants {
  // The product web site's base address, ending in "/".
  static const std::string& baseURL();
};

struct SponsaAPIConstants {
  // The referral service's base address, ending in "/".
  static const std::string& baseURL();
};

}  // namespace vantry
