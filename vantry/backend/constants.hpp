#pragma once

#include <string>

namespace vantry {

struct LumenoAPIConstants {
  // LUMENO_BASE_URL_OVERRIDE when set (used verbatim), else the default project address; read once,
  // on first use, and fixed for the life of the process.
  static const std::string& baseURL();
};

}  // namespace vantry
