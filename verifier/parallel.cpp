/*
 * Spreads indexes over a fixed number of pool threads, which claim blocks from one shared counter
 * until it passes the end. The calling thread only waits and reports progress, unless the pool
 * cannot start, in which case it drains the counter itself.
 */
#include "verifier/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "generator/elastic_pool.hpp"
#include "platform/clock.hpp"

namespace {

// What the calling thread and the threads share; each thread holds it.
struct Shared {
  PoolThreads threads;
  std::function<void(size_t, int)> work;
  size_t n = 0;
  size_t grain = 1;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::atomic<int> workers{0};  // worker numbers handed out
};

void drain(Shared& s, int worker) {
  // Each fetch_add claims a block no other worker can get. With n = 10 and grain = 4 the blocks
  // are 0-3, 4-7 and 8-9; a claim at 12 ends the loop.
  for (size_t first; (first = s.next.fetch_add(s.grain)) < s.n;) {
    const size_t end = std::min(s.n, first + s.grain);
    for (size_t i = first; i < end; ++i) {
      s.work(i, worker);
      s.done.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

constexpr int64_t TICK_NS = 250'000'000;

}  // namespace

void RunParallel(size_t n, int threads, const std::function<void(size_t, int)>& work,
                 const std::function<void(size_t)>& tick, size_t grain) {
  auto s = std::make_shared<Shared>();
  s->work = work;
  s->n = n;
  s->grain = std::max<size_t>(1, grain);
  const size_t chunks = (n + s->grain - 1) / s->grain;
  threads = std::max(1, static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), std::max<size_t>(chunks, 1))));
  // A fixed number of threads: the gauge's floor and ceiling are the same.
  ElasticPool pool;
  pool.threads = &s->threads;
  // Captures the shared_ptr by value, so the state outlives this call for a thread that is still
  // leaving it.
  pool.body = [s] {
    drain(*s, s->workers.fetch_add(1));
    std::lock_guard lock(s->threads.mu);
    PoolThreadEnds(s->threads);
  };
  pool.measure = [&] { return PoolProgress{s->done.load(std::memory_order_relaxed), false}; };
  if (StartPool(pool, threads, threads, threads)) {
    drain(*s, 0);  // no thread at all: this thread does it
    return;
  }
  int64_t nextTick = MonotonicNs() + TICK_NS;
  PoolWait(pool, [&](int64_t untilNs) {
    {
      std::unique_lock lock(s->threads.mu);
      // Sleeps until the pool's deadline or the next tick, whichever is earlier; the last thread's
      // end cuts it short.
      const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(std::min(untilNs, nextTick))};
      if (s->threads.allEnded.wait_until(lock, until, [&] { return s->threads.live == 0; })) return true;
    }
    if (MonotonicNs() >= nextTick) {
      tick(s->done.load(std::memory_order_relaxed));
      nextTick += TICK_NS;
    }
    return false;
  });
}
