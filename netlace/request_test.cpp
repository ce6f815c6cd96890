#include "netlace/request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using netlace::encodedPathSegment;
using netlace::encodedPathSegments;
using netlace::PathSegmentCharacters;

// Outside text can never add a query or a fragment, or climb the path, whichever characters it holds.
TEST(PathSegmentTest, OutsideTextStaysInItsSegment) {
  struct Case {
    std::string text;
    std::string unreserved, segment, segments;
  } cases[] = {
      {"12345", "12345", "12345", "12345"},
      {"1?oauth_token=x#f", "1%3Foauth_token%3Dx%23f", "1%3Foauth_token=x%23f", "1%3Foauth_token%3Dx%23f"},
      {"..", "%2E%2E", "%2E%2E", "%2E%2E"},
      {".", "%2E", "%2E", "%2E"},
      {"../../users/me", "..%2F..%2Fusers%2Fme", "..%2F..%2Fusers%2Fme", "%2E%2E/%2E%2E/users/me"},
      {"...", "...", "...", "..."},
      {"a.b/..c", "a.b%2F..c", "a.b%2F..c", "a.b/..c"},
      {"p@ss/w:rd+&?#%;=\xC3\xBC", "p%40ss%2Fw%3Ard%2B%26%3F%23%25%3B%3D%C3%BC", "p@ss%2Fw:rd+&%3F%23%25;=%C3%BC",
       "p%40ss/w%3Ard%2B%26%3F%23%25%3B%3D%C3%BC"},
      {"bob smith", "bob%20smith", "bob%20smith", "bob%20smith"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodedPathSegment(c.text), c.unreserved) << c.text;
    EXPECT_EQ(encodedPathSegment(c.text, PathSegmentCharacters::segment), c.segment) << c.text;
    EXPECT_EQ(encodedPathSegments(c.text), c.segments) << c.text;
  }
  EXPECT_EQ(encodedPathSegments("../login?x", PathSegmentCharacters::segment), "%2E%2E/login%3Fx");
}

// The encoded segment survives the address check and parse: the server sees one segment.
TEST(PathSegmentTest, EncodedSegmentKeepsTheAddressIntact) {
  std::string url = netlace::urlWithURLString("http://127.0.0.1:9/files/" + encodedPathSegment("../a?b#c"), {{"k", "v"}});
  EXPECT_EQ(url, "http://127.0.0.1:9/files/..%2Fa%3Fb%23c?k=v");
}

}  // namespace
