#pragma once
// Standard Base64 (RFC 4648 section 4: the "+/" alphabet, "=" padding, no line breaks), strict on
// reading. Hand-written: no packaged library here offers it outside its private details.

#include <optional>
#include <string>
#include <string_view>

namespace baseworks {

// The bytes encoded, padded to a multiple of four characters.
std::string base64Encoded(std::string_view bytes);

// The bytes the text encodes; absent unless the text is exactly that form (a multiple of four
// characters of the standard alphabet, padding only at the end, nothing skipped).
std::optional<std::string> base64Decoded(std::string_view text);

}  // namespace baseworks
