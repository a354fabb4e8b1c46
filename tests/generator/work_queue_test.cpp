#include "generator/work_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts n workers as live, as the pool does before it starts them.
void countLive(WorkChannels& ch, size_t n) {
  std::lock_guard lock(ch.threads.mu);
  ch.threads.live += n;
}

// Producer and workers as a run uses them: every item is taken exactly once,
// in the order put, the queue never holds more than its room, the counter
// comes back to zero, and one stop value per worker ends them all. Rooms of
// one and two are the edges of waking the producer at half the room; a room
// of 500 wakes it after a run of 32 places.
TEST(WorkQueue, EveryItemOnceInOrderThenStops) {
  struct Case {
    size_t room;
    int workers;
  };
  for (Case c : {Case{1, 1}, Case{1, 8}, Case{2, 1}, Case{2, 3}, Case{3, 8}, Case{64, 2}, Case{500, 2}}) {
    SCOPED_TRACE("room " + std::to_string(c.room) + ", workers " + std::to_string(c.workers));
    auto shared = std::make_shared<WorkShared>();
    shared->ch.room = c.room;
    const int ITEMS = 20000;
    std::vector<std::vector<int>> takenBy(static_cast<size_t>(c.workers));
    std::atomic<int> stopped{0};
    std::vector<std::thread> threads;
    countLive(shared->ch, static_cast<size_t>(c.workers));
    for (int w = 0; w < c.workers; ++w) {
      threads.emplace_back([&, w] {
        qrInfo item;
        while (TakeWorkOrStop(shared->ch, item)) {
          takenBy[static_cast<size_t>(w)].push_back(std::stoi(item.qrstr));
          WaitDone(shared->wg);
        }
        ++stopped;
      });
    }
    for (int i = 0; i < ITEMS; ++i) {
      WaitAdd(shared->wg, 1);
      PutWork(shared->ch, qrInfo{std::to_string(i), "d"});
      std::lock_guard lock(shared->ch.threads.mu);
      EXPECT_LE(shared->ch.items.size(), c.room);
    }
    WaitZero(shared->wg);
    EXPECT_EQ(shared->wg.pending.load(), 0);
    StopAllWorkers(shared->ch);
    for (auto& t : threads) t.join();
    EXPECT_EQ(stopped.load(), c.workers);
    // First in, first out: each worker saw its items in increasing order.
    for (const auto& v : takenBy) EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    std::multiset<int> all;
    for (const auto& v : takenBy) all.insert(v.begin(), v.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(ITEMS));
    int expect = 0;
    for (int v : all) EXPECT_EQ(v, expect++);
  }
}

// A stop put completes only once a worker takes it.
TEST(WorkQueue, StopWaitsForTaker) {
  auto shared = std::make_shared<WorkShared>();
  countLive(shared->ch, 1);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    PutStop(shared->ch);
    sent = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(sent.load());
  qrInfo item;
  EXPECT_FALSE(TakeWorkOrStop(shared->ch, item));
  sender.join();
  EXPECT_TRUE(sent.load());
}

// Workers come and go while items flow, as the gauge asks: started ones are
// counted first, retired ones end after their item (idle ones at once), every
// item is still taken exactly once, and stopping at the end ends exactly the
// workers left, with retirements still asked for cancelled.
TEST(WorkQueue, WorkersJoinAndRetireWhileItemsFlow) {
  auto shared = std::make_shared<WorkShared>();
  shared->ch.room = 16;
  std::mutex mu;
  std::vector<std::thread> threads;
  std::vector<int> taken;
  std::atomic<int> ended{0};
  auto start = [&](int n) {
    countLive(shared->ch, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&] {
        qrInfo item;
        while (TakeWorkOrStop(shared->ch, item)) {
          {
            std::lock_guard lock(mu);
            taken.push_back(std::stoi(item.qrstr));
          }
          WaitDone(shared->wg);
        }
        ++ended;
      });
    }
  };
  const int ITEMS = 30000;
  start(2);
  for (int i = 0; i < ITEMS; ++i) {
    if (i == 5000) start(30);
    if (i == 10000) PoolRetire(shared->ch.threads, 20);
    if (i == 20000) start(4);
    if (i == 25000) PoolRetire(shared->ch.threads, 10);
    WaitAdd(shared->wg, 1);
    PutWork(shared->ch, qrInfo{std::to_string(i), "d"});
  }
  WaitZero(shared->wg);
  {
    std::lock_guard lock(shared->ch.threads.mu);
    EXPECT_EQ(shared->ch.threads.live + shared->ch.threads.retireAsked, 6u);
  }
  StopAllWorkers(shared->ch);
  for (auto& t : threads) t.join();
  EXPECT_EQ(ended.load(), 36);
  EXPECT_EQ(shared->ch.threads.live, 0u);
  std::sort(taken.begin(), taken.end());
  ASSERT_EQ(taken.size(), static_cast<size_t>(ITEMS));
  for (int i = 0; i < ITEMS; ++i) ASSERT_EQ(taken[static_cast<size_t>(i)], i);
}

// A put on a full queue gives up at its deadline, leaves the item as it was,
// and says that the producer waited.
TEST(WorkQueue, PutUntilGivesUpOnAFullQueue) {
  auto shared = std::make_shared<WorkShared>();
  shared->ch.room = 1;
  PutWork(shared->ch, qrInfo{"a", "d"});
  EXPECT_FALSE(TakeProducerWaited(shared->ch));
  qrInfo second{"b", "d"};
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const int64_t soon = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() + 20'000'000;
  EXPECT_FALSE(PutWorkUntil(shared->ch, second, soon));
  EXPECT_EQ(second.qrstr, "b");
  EXPECT_TRUE(TakeProducerWaited(shared->ch));
  EXPECT_FALSE(TakeProducerWaited(shared->ch));
  countLive(shared->ch, 1);
  qrInfo item;
  ASSERT_TRUE(TakeWorkOrStop(shared->ch, item));
  EXPECT_EQ(item.qrstr, "a");
  EXPECT_TRUE(PutWorkUntil(shared->ch, second, soon));
  EXPECT_EQ(shared->ch.items.front().qrstr, "b");
}

TEST(WaitCounter, ZeroReturnsAtOnce) {
  WaitCounter wg;
  WaitZero(wg);
  WaitAdd(wg, 2);
  std::thread t([&] {
    WaitDone(wg);
    WaitDone(wg);
  });
  WaitZero(wg);
  t.join();
  EXPECT_EQ(wg.pending.load(), 0);
}

}  // namespace
