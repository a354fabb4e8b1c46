#include "generator/thread_gauge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t MS = 1'000'000;

// One interval as the owner would see it: how long, how busy the cores were
// (0..1), items finished, whether work waited for the pool.
struct Interval {
  int64_t ms;
  double utilisation;
  uint64_t finished;
  bool backlog;
};

// Feeds intervals to a gauge on 2 cores and returns the thread count after each.
std::vector<int64_t> run(Gauge g, const std::vector<Interval>& intervals) {
  GaugeSample s;
  s.wallNs = 1000 * MS;
  GaugeStep(g, s);  // the first sample only primes
  std::vector<int64_t> counts;
  for (const Interval& i : intervals) {
    s.wallNs += i.ms * MS;
    s.cpuNs += static_cast<int64_t>(i.utilisation * static_cast<double>(i.ms * MS) * static_cast<double>(g.cores));
    s.finished += i.finished;
    s.backlog = i.backlog;
    counts.push_back(GaugeStep(g, s));
  }
  return counts;
}

TEST(ThreadGauge, Table) {
  struct Case {
    const char* what;
    int64_t floor, ceiling;
    std::vector<Interval> intervals;
    std::vector<int64_t> expect;
  };
  const std::vector<Case> cases = {
      {"fast storage: busy cores, never grows",
       2,
       500,
       {{50, 0.99, 3000, true}, {50, 0.96, 3000, true}, {50, 0.90, 3000, true}},
       {2, 2, 2}},
      {"scan is the bottleneck: idle cores but no backlog, never grows",
       2,
       500,
       {{50, 0.3, 1000, false}, {50, 0.2, 1000, false}},
       {2, 2}},
      {"slow closes: grows towards busy cores (threads x 0.95 / utilisation), at most 8x a step, and keeps what pays",
       2,
       500,
       {{50, 0.02, 20, true}, {50, 0.15, 160, true}, {50, 0.9, 1000, true}, {50, 0.9, 1000, true}},
       {16, 102, 102, 102}},
      {"a growth that does not pay goes back, then pauses 1, 2, 4 intervals",
       2,
       500,
       {{50, 0.5, 1000, true},  // grows to 4
        {50, 0.5, 1000, true},  // no gain: back to 2, hold 1
        {50, 0.5, 1000, true},  // held
        {50, 0.5, 1000, true},  // grows again
        {50, 0.5, 1050, true},  // +5 %: back, hold 2
        {50, 0.5, 1000, true},
        {50, 0.5, 1000, true},
        {50, 0.5, 1000, true}},  // grows again
       {4, 2, 2, 4, 2, 2, 2, 4}},
      {"a growth is measured against the best of the last intervals, not a slow one that went before",
       2,
       500,
       {{50, 0.5, 1000, false},
        {50, 0.5, 1000, false},
        {50, 0.5, 800, true},    // a slow interval: grows to 4
        {50, 0.5, 900, true},    // +12 % on the slow one, less than +10 % on the best: back to 2
        {50, 0.5, 1000, true},   // held
        {50, 0.5, 1000, true},   // grows again
        {50, 0.5, 1200, true}},  // +20 % on the best: kept, and grows on
       {2, 2, 4, 2, 2, 4, 8}},
      {"growth stops at the ceiling",
       2,
       10,
       {{50, 0.01, 10, true}, {50, 0.1, 80, true}, {50, 0.2, 100, true}},
       {10, 10, 10}},
      {"saturated cores with more threads than needed: a sixteenth less a step, not below the floor",
       2,
       500,
       {{50, 0.02, 20, true}, {50, 0.99, 2000, true}, {50, 0.99, 2000, true}, {50, 0.99, 2000, true}},
       {16, 15, 14, 13}},
      {"a ceiling at the floor never moves", 1, 1, {{50, 0.01, 5, true}, {50, 0.99, 5, true}}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(MakeGauge(2, c.floor, c.ceiling), c.intervals), c.expect);
  }
}

TEST(ThreadGauge, DueAfterEachInterval) {
  Gauge g = MakeGauge(2, 2, 8);
  EXPECT_TRUE(GaugeDue(g, 0));
  GaugeSample s;
  s.wallNs = 100 * MS;
  GaugeStep(g, s);
  EXPECT_FALSE(GaugeDue(g, 100 * MS + GAUGE_INTERVAL_NS - 1));
  EXPECT_TRUE(GaugeDue(g, 100 * MS + GAUGE_INTERVAL_NS));
}

}  // namespace
