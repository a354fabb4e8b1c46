/*
 * Tests how numbers are printed with the fewest digits, and how two nanosecond times become
 * seconds in that same form.
 */
#include "cli/numfmt.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FormatNumber, ShortestDigitsAndExponentForm) {
  // Exponent form starts below 0.0001 and from 1e6 up: 0.0001 and 999999 stay plain, 0.00005
  // becomes "5e-05".
  const std::vector<std::pair<double, const char*>> cases = {
      {0.0, "0"},
      {7.0, "7"},
      {12.5, "12.5"},
      {12.345678901, "12.345678901"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00005, "5e-05"},
      {-1.5, "-1.5"},
      {999999.0, "999999"},
      {123456.5, "123456.5"},
      {1e6, "1e+06"},
      {2.5e6, "2.5e+06"},
      {1234567.0, "1.234567e+06"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {-0.000001, "-1e-06"},
      {100.0, "100"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(FormatNumber(v), want) << want;
}

TEST(FormatElapsed, NanosecondsToSeconds) {
  // 12500000000 ns apart gives 12.5; an end before the start gives a negative result.
  EXPECT_EQ(FormatElapsed(1000, 1000 + 12500000000), "12.5");
  EXPECT_EQ(FormatElapsed(5000000000, 3000000000), "-2");
  EXPECT_EQ(FormatElapsed(0, 1), "1e-09");
}

}  // namespace
