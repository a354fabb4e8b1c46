#include "platform/background.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The pattern of an image worker that takes its stop value: a background
// thread notifies and ends at once, while the other side waits without a
// time limit, thousands of times. Windows builds once stalled whole processes
// here (std::thread::detach under winpthreads); a watchdog wakes a waiter
// stuck for 5 s, so that a stall fails the test instead of hanging it.
TEST(StartBackground, ThousandsOfThreadsThatEndAtOnce) {
  // Never destroyed: a detached thread may still be inside notify_all when
  // the process exits, and destroying them then would race with it.
  static std::mutex& mu = *new std::mutex;
  static std::condition_variable& cv = *new std::condition_variable;
  static int round = 0;
  std::atomic<int> progress{0};
  std::atomic<bool> done{false};
  std::atomic<int> stalls{0};
  std::thread watchdog([&] {
    int seen = -1;
    auto since = std::chrono::steady_clock::now();
    while (!done.load()) {
      std::this_thread::sleep_for(20ms);
      const int now = progress.load();
      if (now != seen) {
        seen = now;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since > 5s) {
        ++stalls;
        cv.notify_all();
        since = std::chrono::steady_clock::now();
      }
    }
  });
  constexpr int ROUNDS = 3000;
  for (int r = 1; r <= ROUNDS; ++r) {
    ASSERT_FALSE(StartBackground([r] {
      std::unique_lock lock(mu);
      round = r;
      lock.unlock();
      cv.notify_all();
    }));
    std::unique_lock lock(mu);
    cv.wait(lock, [r] { return round == r; });
    progress.store(r);
  }
  done.store(true);
  watchdog.join();
  EXPECT_EQ(stalls.load(), 0);
  EXPECT_EQ(progress.load(), ROUNDS);
}

TEST(StartBackground, RunsTheFunctionOnAnotherThread) {
  std::mutex mu;
  std::condition_variable cv;
  bool ran = false;
  std::thread::id where;
  ASSERT_FALSE(StartBackground([&] {
    std::lock_guard lock(mu);
    where = std::this_thread::get_id();
    ran = true;
    cv.notify_all();
  }));
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return ran; }));
  EXPECT_NE(where, std::this_thread::get_id());
}

}  // namespace
