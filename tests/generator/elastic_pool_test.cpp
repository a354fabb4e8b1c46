#include "generator/elastic_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "platform/clock.hpp"

namespace {

// A pool whose threads take numbers from a queue until they are retired or
// the queue says stop, as an owner would build one.
struct Work {
  PoolThreads threads;
  std::deque<int> items;
  bool stop = false;
  std::atomic<uint64_t> finished{0};
  std::atomic<int> ended{0};
};

void threadBody(const std::shared_ptr<Work>& w) {
  std::unique_lock lock(w->threads.mu);
  for (;;) {
    if (!PoolAwaitWork(w->threads, lock, [&] { return !w->items.empty() || w->stop; })) break;
    if (w->items.empty()) {
      PoolThreadEnds(w->threads);
      break;
    }
    w->items.pop_front();
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // a file call that waits
    w->finished.fetch_add(1);
    lock.lock();
  }
  ++w->ended;
}

ElasticPool makePool(const std::shared_ptr<Work>& w, int* samples, bool* backlog) {
  ElasticPool p;
  p.threads = &w->threads;
  p.body = [w] { threadBody(w); };
  p.measure = [w, samples, backlog] {
    ++*samples;
    return PoolProgress{w->finished.load(), *backlog};
  };
  return p;
}

size_t live(Work& w) {
  std::lock_guard lock(w.threads.mu);
  return w.threads.live;
}

// The pool starts the floor, each owner's wait ticks the gauge at its
// interval, threads are retired when the gauge asks for fewer, and all end
// on the owner's stop, after which none is live.
TEST(ElasticPool, StartsWaitsTicksAndEnds) {
  auto w = std::make_shared<Work>();
  int samples = 0;
  bool backlog = false;
  ElasticPool p = makePool(w, &samples, &backlog);
  ASSERT_FALSE(StartPool(p, 2, 3, 3));
  EXPECT_EQ(p.gauge.threads, 3);
  EXPECT_EQ(live(*w), 3u);

  // A wait of five intervals, waiting on nothing but its deadline: the gauge
  // is sampled at every interval on the way.
  const int64_t end = MonotonicNs() + 5 * GAUGE_INTERVAL_NS;
  PoolWait(p, [&](int64_t untilNs) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point{std::chrono::nanoseconds(untilNs)});
    return MonotonicNs() >= end;
  });
  EXPECT_GE(samples, 3);  // fewer only when the sleeps overshoot
  EXPECT_LE(samples, 6);  // never two within one interval

  PoolRetire(w->threads, 2);
  for (int i = 0; i < 200 && live(*w) > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(live(*w), 1u);
  EXPECT_EQ(w->ended.load(), 2);

  {
    std::lock_guard lock(w->threads.mu);
    for (int i = 0; i < 100; ++i) w->items.push_back(i);
    w->stop = true;
  }
  w->threads.wake.notify_all();
  PoolAwaitAllEnded(w->threads);
  EXPECT_EQ(w->finished.load(), 100u);
  EXPECT_EQ(w->ended.load(), 3);
  EXPECT_EQ(PoolCancelRetirements(w->threads), 0u);
}

// Threads that wait in file calls while work waits for them and the cores
// are idle: the gauge grows the pool, and the pool starts the threads it asks for.
TEST(ElasticPool, GrowsWhileItsThreadsWait) {
  auto w = std::make_shared<Work>();
  int samples = 0;
  bool backlog = true;
  ElasticPool p = makePool(w, &samples, &backlog);
  ASSERT_FALSE(StartPool(p, 1, 1, 8));
  {
    std::lock_guard lock(w->threads.mu);
    for (int i = 0; i < 100000; ++i) w->items.push_back(i);
  }
  w->threads.wake.notify_all();
  // The owner waits until the gauge has grown the pool, for at most 40
  // intervals: a growth is tried at the second interval at the earliest, and
  // a trial that a coarse clock makes look unpaid (Windows) is tried again.
  const int64_t end = MonotonicNs() + 40 * GAUGE_INTERVAL_NS;
  PoolWait(p, [&](int64_t untilNs) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(0, untilNs - MonotonicNs())));
    return p.gauge.threads > 1 || MonotonicNs() >= end;
  });
  EXPECT_GT(p.gauge.threads, 1);
  // The threads the gauge asked for are counted as they start.
  EXPECT_EQ(live(*w), static_cast<size_t>(p.gauge.threads));
  {
    std::lock_guard lock(w->threads.mu);
    w->items.clear();
    w->stop = true;
  }
  w->threads.wake.notify_all();
  PoolAwaitAllEnded(w->threads);
}

}  // namespace
