#include "verifier/parallel.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/threads.hpp"

namespace {

struct Case {
  size_t n;
  int threads;
  size_t grain;
};

// Every index runs once; indexes handed out together (grain of them, from a
// multiple of grain on) run on one worker, one after another in rising order.
void checkRuns(const Case& c) {
  SCOPED_TRACE(testing::Message() << "n " << c.n << ", threads " << c.threads << ", grain " << c.grain);
  std::mutex mu;
  std::vector<int> runs(c.n, 0), workerOf(c.n, -1);
  std::vector<std::vector<size_t>> seen(static_cast<size_t>(c.threads));
  RunParallel(
      c.n, c.threads,
      [&](size_t i, int w) {
        std::lock_guard lock(mu);
        ASSERT_GE(w, 0);
        ASSERT_LT(w, c.threads);
        ++runs[i];
        workerOf[i] = w;
        seen[static_cast<size_t>(w)].push_back(i);
      },
      [](size_t) {}, c.grain);
  for (size_t i = 0; i < c.n; ++i) {
    EXPECT_EQ(runs[i], 1) << i;
    if (i % c.grain != 0) {
      EXPECT_EQ(workerOf[i], workerOf[i - 1]) << i;
    }
  }
  for (const std::vector<size_t>& s : seen)
    for (size_t k = 1; k < s.size(); ++k)
      if (s[k] % c.grain != 0) {
        EXPECT_EQ(s[k], s[k - 1] + 1);
      }
}

const Case CASES[] = {{0, 4, 64}, {1, 4, 64}, {63, 2, 64}, {1000, 3, 64}, {1000, 1, 1}, {130, 8, 64}, {7, 16, 1}};

TEST(RunParallel, RunsEveryIndexOnceAndKeepsAGrainOnOneWorker) {
  for (const Case& c : CASES) checkRuns(c);
}

// The same when the system refuses some threads, or every one (the calling
// thread then does it all).
TEST(RunParallel, RunsEveryIndexWhenThreadsAreRefused) {
  for (int refused : {1, 3, 1000}) {
    for (const Case& c : CASES) {
      SCOPED_TRACE(testing::Message() << refused << " refused");
      RefuseThreadStartsForTest(refused);
      checkRuns(c);
      RefuseThreadStartsForTest(0);
    }
  }
}

}  // namespace
