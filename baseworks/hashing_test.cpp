/*
 * Checks that hashFields gives equal results for equal fields, depends on field order, tells an
 * absent optional from a present zero, and hashes time points by their tick count.
 */
#include "baseworks/hashing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using baseworks::hashFields;
using baseworks::hashOf;

TEST(HashingTest, FieldsCombineInOrderAndOptionalsMarkPresence) {
  EXPECT_EQ(hashFields(std::string("a"), 1, true), hashFields(std::string("a"), 1, true));
  EXPECT_NE(hashFields(std::string("a"), std::string("b")), hashFields(std::string("b"), std::string("a")));
  // An absent optional hashes to 0, while a present one gives its value's hash times 31 plus 1.
  EXPECT_NE(hashOf(std::optional<int>(0)), hashOf(std::optional<int>()));
  EXPECT_NE(hashFields(std::optional<int>(), 1), hashFields(std::optional<int>(0), 1));
  using Seconds = std::chrono::duration<double>;
  using Date = std::chrono::time_point<std::chrono::system_clock, Seconds>;
  // With a double-based duration the count is the double itself, so the hash matches
  // std::hash<double>.
  EXPECT_EQ(hashOf(Date(Seconds(1700000000.5))), std::hash<double>{}(1700000000.5));
  EXPECT_NE(hashFields(Date(Seconds(1)), 0), hashFields(Date(Seconds(2)), 0));
}

}  // namespace
