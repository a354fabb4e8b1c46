#include "generator/work_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// Producer and workers as a run uses them: every item is taken exactly once,
// the counter comes back to zero, and one stop value per worker ends them all.
TEST(WorkQueue, EveryItemOnceThenStops) {
  auto shared = std::make_shared<WorkShared>();
  shared->ch.room = 3;
  const int WORKERS = 8, ITEMS = 20000;
  std::vector<std::vector<int>> takenBy(WORKERS);
  std::atomic<int> stopped{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < WORKERS; ++w) {
    threads.emplace_back([&, w] {
      qrInfo item;
      while (TakeWorkOrStop(shared->ch, item)) {
        takenBy[w].push_back(std::stoi(item.qrstr));
        WaitDone(shared->wg);
      }
      ++stopped;
    });
  }
  for (int i = 0; i < ITEMS; ++i) {
    WaitAdd(shared->wg, 1);
    PutWork(shared->ch, qrInfo{std::to_string(i), nullptr, "d"});
    // The queue never holds more than its room.
    std::lock_guard lock(shared->ch.mu);
    EXPECT_LE(shared->ch.items.size(), 3u);
  }
  WaitZero(shared->wg);
  EXPECT_EQ(shared->wg.pending.load(), 0);
  for (int w = 0; w < WORKERS; ++w) PutStop(shared->ch);
  for (auto& t : threads) t.join();
  EXPECT_EQ(stopped.load(), WORKERS);
  std::multiset<int> all;
  for (const auto& v : takenBy) all.insert(v.begin(), v.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(ITEMS));
  int expect = 0;
  for (int v : all) EXPECT_EQ(v, expect++);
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
