#include "vantry/foundation/address.hpp"
#include "vantry/iptv/account.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantry {
namespace {

// The host (decoded or as written) when the text has one, otherwise the text itself; the IPTV
// account key reads the same host the backend models show.
TEST(AddressTest, HostOrTextAgreesForEveryCaller) {
  struct Case {
    std::string text, decoded, encoded;
  } cases[] = {
      {"http://provider.example:8080/panel/", "provider.example", "provider.example"},
      {"https://user@t%C3%A9l%C3%A9.example/", "t\xC3\xA9l\xC3\xA9.example", "t%C3%A9l%C3%A9.example"},
      {"http://[::1]:80/", "[::1]", "[::1]"},
      {"provider.example:8080", "provider.example:8080", "provider.example:8080"},
      {"/relative/path", "/relative/path", "/relative/path"},
      {"not an address", "not an address", "not an address"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address_detail::hostOrText(c.text, true), c.decoded) << c.text;
    EXPECT_EQ(address_detail::hostOrText(c.text, false), c.encoded) << c.text;
    EXPECT_EQ(hostFromURL(c.text), c.decoded) << c.text;
  }
  EXPECT_FALSE(address_detail::parsedAddress(""));
  EXPECT_FALSE(address_detail::parsedAddress("http://a b/"));
  ASSERT_TRUE(address_detail::parsedAddress("//host/x"));
  EXPECT_TRUE(address_detail::hasHost(*address_detail::parsedAddress("//host/x")));
  EXPECT_FALSE(address_detail::hasHost(*address_detail::parsedAddress("mailto:someone")));
}

}  // namespace
}  // namespace vantry
