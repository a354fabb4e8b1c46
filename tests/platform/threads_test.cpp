#include "platform/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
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

// Both kinds of start, for the cases they share.
struct StartKind {
  const char* name;
  Error (*start)(std::function<void()> fn, std::thread& joinable);
};

const StartKind START_KINDS[] = {
    {"StartThread", [](std::function<void()> fn, std::thread& t) { return StartThread(std::move(fn), t); }},
    {"StartBackground", [](std::function<void()> fn, std::thread&) { return StartBackground(std::move(fn)); }},
};

// Runs a start of kind k whose function sets ran; waits for it when it
// started (and joins a joinable thread). What the thread touches is held by
// a shared_ptr: a detached thread may still be in notify_all when this returns.
Error startAndWait(const StartKind& k, std::atomic<bool>& ran) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
  };
  auto done = std::make_shared<Done>();
  std::thread t;
  Error e = k.start(
      [done, &ran] {
        ran.store(true);
        std::lock_guard lock(done->mu);
        done->finished = true;
        done->cv.notify_all();
      },
      t);
  if (!e) {
    std::unique_lock lock(done->mu);
    EXPECT_TRUE(done->cv.wait_for(lock, 30s, [&] { return done->finished; })) << k.name;
  }
  if (t.joinable()) t.join();
  return e;
}

TEST(ThreadStart, ARefusedStartIsAnErrorAndRunsNothing) {
  for (const StartKind& k : START_KINDS) {
    RefuseThreadStartsForTest(1);
    std::atomic<bool> ran{false};
    std::thread t;
    Error e = k.start([&] { ran.store(true); }, t);
    EXPECT_EQ(e.Text(), "start thread: " + std::make_error_code(std::errc::resource_unavailable_try_again).message())
        << k.name;
    EXPECT_FALSE(t.joinable()) << k.name;
    std::this_thread::sleep_for(50ms);  // a thread started by mistake would have run by now
    EXPECT_FALSE(ran.load()) << k.name;
    // One refusal was asked for: the next start is the system's again.
    std::atomic<bool> ranAfter{false};
    EXPECT_FALSE(startAndWait(k, ranAfter)) << k.name;
    EXPECT_TRUE(ranAfter.load()) << k.name;
  }
}

TEST(ThreadStart, RefusalsCountedAcrossBothKindsAndCancelled) {
  RefuseThreadStartsForTest(3);
  std::atomic<bool> ran{false};
  EXPECT_TRUE(startAndWait(START_KINDS[0], ran));
  EXPECT_TRUE(startAndWait(START_KINDS[1], ran));
  EXPECT_TRUE(startAndWait(START_KINDS[0], ran));
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(startAndWait(START_KINDS[1], ran));
  EXPECT_TRUE(ran.load());
  RefuseThreadStartsForTest(5);
  RefuseThreadStartsForTest(0);
  ran.store(false);
  EXPECT_FALSE(startAndWait(START_KINDS[0], ran));
  EXPECT_TRUE(ran.load());
}

TEST(StartThread, RunsTheFunctionOnAJoinableThread) {
  std::thread::id where;
  std::thread t;
  ASSERT_FALSE(StartThread([&] { where = std::this_thread::get_id(); }, t));
  ASSERT_TRUE(t.joinable());
  const std::thread::id id = t.get_id();
  t.join();
  EXPECT_EQ(where, id);
  EXPECT_NE(where, std::this_thread::get_id());
}

TEST(ProcessorCores, TheSystemsCountOrTheFallback) {
  const unsigned told = std::thread::hardware_concurrency();
  EXPECT_EQ(ProcessorCores(), told == 0 ? FALLBACK_CORES : static_cast<int64_t>(told));
  EXPECT_GE(ProcessorCores(), 1);
}

}  // namespace
