#include "generator/work_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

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
      PutWork(shared->ch, qrInfo{std::to_string(i), nullptr, "d"});
      std::lock_guard lock(shared->ch.mu);
      EXPECT_LE(shared->ch.items.size(), c.room);
    }
    WaitZero(shared->wg);
    EXPECT_EQ(shared->wg.pending.load(), 0);
    for (int w = 0; w < c.workers; ++w) PutStop(shared->ch);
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
