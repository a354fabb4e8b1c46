#include "generator/shortfall.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Every report counts; the first FIRST_SHORTFALLS_KEPT lines are kept in
// order, each cut to SHORTFALL_LINE_KEPT_BYTES at a character boundary. (The
// count is per process: this executable holds this one test.)
TEST(Shortfall, CountsEveryReportAndKeepsTheFirstLines) {
  ASSERT_EQ(ShortfallCount(), 0);
  EXPECT_FALSE(HadShortfall());
  // "中" is three bytes: a cut at the limit would split one.
  std::string wide = "xy";  // characters begin at bytes 2, 5, 8, ...
  while (wide.size() < SHORTFALL_LINE_KEPT_BYTES + 10) wide += "中";
  ReportShortfall(wide);
  for (int i = 1; i < 5; ++i) ReportShortfall("line " + std::to_string(i));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) ReportShortfall("[error] : from a worker");
    });
  for (std::thread& t : threads) t.join();

  EXPECT_TRUE(HadShortfall());
  EXPECT_EQ(ShortfallCount(), 405);
  const std::vector<std::string> first = FirstShortfalls();
  ASSERT_EQ(first.size(), FIRST_SHORTFALLS_KEPT);
  // Cut back to the last character that begins at or before the limit.
  EXPECT_EQ(first[0].size(), SHORTFALL_LINE_KEPT_BYTES - (SHORTFALL_LINE_KEPT_BYTES - 2) % 3);
  EXPECT_LT(first[0].size(), SHORTFALL_LINE_KEPT_BYTES);  // the limit falls inside a character
  EXPECT_EQ(first[0], wide.substr(0, first[0].size()));
  for (int i = 1; i < 5; ++i) EXPECT_EQ(first[static_cast<size_t>(i)], "line " + std::to_string(i));
  for (size_t i = 5; i < first.size(); ++i) EXPECT_EQ(first[i], "[error] : from a worker");
}

}  // namespace
