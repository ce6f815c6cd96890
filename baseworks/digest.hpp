#pragma once
// Digests for keys that must not hold what they were made from (credentials in cache keys).

#include <string>
#include <string_view>

namespace baseworks {

// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace baseworks
