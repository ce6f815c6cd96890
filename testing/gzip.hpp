#pragma once
// gzip bytes of a text, for fixtures of readers that take gzip bodies and files.

#include <string>
#include <string_view>

namespace testing_support {

std::string gzipped(std::string_view data);

}  // namespace testing_support
