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

// Feeds n intervals to g after a first sample that only primes, each shaped by
// the count the gauge runs at that moment; returns the count after each.
template <typename F>
std::vector<int64_t> feed(Gauge& g, int n, F intervalFor) {
  GaugeSample s;
  s.wallNs = 1000 * MS;
  GaugeStep(g, s);
  std::vector<int64_t> counts;
  for (int k = 0; k < n; ++k) {
    const Interval i = intervalFor(g.threads);
    s.wallNs += i.ms * MS;
    s.cpuNs += static_cast<int64_t>(i.utilisation * static_cast<double>(i.ms * MS) * static_cast<double>(g.cores));
    s.finished += i.finished;
    s.backlog = i.backlog;
    counts.push_back(GaugeStep(g, s));
  }
  return counts;
}

// Feeds the intervals to a gauge on 2 cores and returns the thread count after each.
std::vector<int64_t> run(Gauge g, const std::vector<Interval>& intervals) {
  size_t k = 0;
  return feed(g, static_cast<int>(intervals.size()), [&](int64_t) { return intervals[k++]; });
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
      {"a stall of the storage does not lower the bar: a growth tried during it is judged against the rate "
       "before it",
       2,
       500,
       {{50, 0.5, 1000, false},
        {50, 0.5, 1000, false},
        {50, 0.05, 0, true},    // stalled: grows to 16
        {50, 0.05, 0, true},    // still stalled: back to 2, hold 1
        {50, 0.05, 0, true},    // held
        {50, 0.05, 0, true},    // grows again
        {50, 0.5, 1050, true},  // the stall ends: +5 % on the rate before it, back to 2
        {50, 0.5, 1000, false}},
       {2, 2, 16, 2, 2, 16, 2, 2}},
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

TEST(ThreadGauge, ACountThatFastStorageDoesNotNeedIsHalvedDownToTheFloor) {
  // 16 threads (kept by chance, say) where 2 do as much: the cores are 90 %
  // busy, so neither growth nor the saturated shrink applies.
  Gauge g = MakeGauge(2, 2, 500);
  g.threads = 16;
  const std::vector<int64_t> counts = feed(g, 3 * REVISIT + 3, [](int64_t) { return Interval{50, 0.9, 1000, true}; });
  EXPECT_EQ(counts[REVISIT - 2], 16);
  EXPECT_EQ(counts[REVISIT - 1], 8);  // tried after REVISIT intervals
  EXPECT_EQ(counts[REVISIT], 8);      // as many finished: kept
  EXPECT_EQ(counts[2 * REVISIT], 4);
  EXPECT_EQ(counts[3 * REVISIT + 1], 2);
  EXPECT_EQ(counts.back(), 2);
}

TEST(ThreadGauge, AHalvingThatLosesWorkGoesBackAndIsTriedEverMoreRarely) {
  // Slow storage: every thread keeps 60 items an interval in flight, and the
  // ceiling holds the count at 16.
  Gauge g = MakeGauge(2, 2, 16);
  g.threads = 16;
  const int n = 800;
  const std::vector<int64_t> counts = feed(g, n, [](int64_t threads) {
    return Interval{50, 0.3, static_cast<uint64_t>(threads) * 60, true};
  });
  std::vector<int> halvedAt;
  for (int k = 0; k < n; ++k) {
    if (counts[k] == 8) {
      halvedAt.push_back(k);
      EXPECT_EQ(counts[k + 1], 16) << "interval " << k;
    }
    EXPECT_TRUE(counts[k] == 8 || counts[k] == 16) << "interval " << k;
  }
  // Tried after 20 intervals, then after 40, 80, 160 and 320 more.
  EXPECT_EQ(halvedAt,
            (std::vector<int>{REVISIT - 1, 3 * REVISIT, 7 * REVISIT + 1, 15 * REVISIT + 2, 31 * REVISIT + 3}));
}

// A refused thread leaves the gauge at the threads running, and growth stops
// there; floor <= threads <= ceiling holds whatever the count.
TEST(ThreadGauge, RefusedThreadCapsTheCount) {
  struct Case {
    const char* what;
    int64_t floor, ceiling, threads, running;
    int64_t expectFloor, expectThreads, expectCeiling;
  };
  const std::vector<Case> cases = {
      {"at the start, fewer than the floor", 4, 500, 4, 3, 3, 3, 3},
      {"growing, some of the new ones refused", 2, 500, 16, 9, 2, 9, 9},
      {"growing, every new one refused", 2, 500, 16, 2, 2, 2, 2},
      {"none running counts as one", 2, 8, 2, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gauge g = MakeGauge(2, c.floor, c.ceiling);
    g.threads = c.threads;
    GaugeRefused(g, c.running);
    EXPECT_EQ(g.floor, c.expectFloor);
    EXPECT_EQ(g.threads, c.expectThreads);
    EXPECT_EQ(g.ceiling, c.expectCeiling);
  }
  // A gauge capped by a refusal no longer grows, however idle the cores.
  Gauge g = MakeGauge(2, 2, 500);
  g.threads = 8;
  GaugeRefused(g, 3);
  EXPECT_EQ(run(g, {{50, 0.01, 10, true}, {50, 0.01, 10, true}}), (std::vector<int64_t>{3, 3}));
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
