// TMDB's day dates across the whole range a year of four digits allows.
#include "vantry/foundation/device_context.hpp"
#include "vantry/tmdb/constants.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vantry;

TEST(TMDBDateFormatterTest, DaysFarFromNowReadWithoutOverflow) {
  ScopedDeviceContext utc(DeviceContext{});
  const auto& formatter = TMDBDate::tmdbDateFormatter();
  // Outside 1678..2262 a nanosecond clock overflows; the reading must not go through one.
  const std::vector<std::pair<std::string, double>> cases = {
      {"1004-02-10", -30480624000.0}, {"0001-01-01", -62135596800.0}, {"9999-12-31", 253402214400.0},
      {"2008-01-20", 1200787200.0},
  };
  for (const auto& [text, seconds] : cases) {
    auto date = formatter.date(text);
    ASSERT_TRUE(date) << text;
    EXPECT_DOUBLE_EQ(timeIntervalSince1970(*date), seconds) << text;
    EXPECT_EQ(formatter.string(*date), text);
  }
}
