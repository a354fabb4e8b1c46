#pragma once

// A pool of background threads whose number a Gauge sets while a run goes on
// (generator/thread_gauge.hpp). It does the bookkeeping every such pool
// needs; its owner supplies only what a thread does and when it has work.
//
// PoolThreads holds the counts of the threads (live, idle, retirements asked
// for) and the lock that guards them together with the owner's own work
// state, so that a thread waits for work and for its retirement in one wait.
// It lives in state the threads share with their owner through a shared_ptr
// that each thread's body holds: a thread never touches anything the owner
// may have destroyed.
//
// ElasticPool is the owner's side, used from one thread only: it starts
// threads (each counted live before it starts; a start the system refuses is
// undone and the gauge told), and at every gauge interval takes a sample and
// starts or retires threads as the gauge says. Every wait of the owner goes
// through PoolWait, which ticks the gauge on the way.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "generator/thread_gauge.hpp"
#include "platform/error.hpp"

struct PoolThreads {
  std::mutex mu;                     // guards the counts and the owner's work state
  std::condition_variable wake;      // threads wait here for work or a retirement
  std::condition_variable allEnded;  // live came down to zero
  size_t live = 0;                   // started (or being started) and not yet ended
  size_t idle = 0;                   // waiting on wake
  size_t retireAsked = 0;            // retirements asked for and not yet taken
};

// Under t.mu (held by lock), for a thread that has come for work: waits on
// t.wake while ready() is false. Returns true once ready() is true; false
// when the thread is to end instead, taking a retirement asked for (it is then
// counted out of live). A retirement goes before work.
template <typename Ready>
bool PoolAwaitWork(PoolThreads& t, std::unique_lock<std::mutex>& lock, Ready ready) {
  for (;;) {
    if (t.retireAsked > 0) {
      --t.retireAsked;
      --t.live;
      if (t.live == 0) t.allEnded.notify_all();
      return false;
    }
    if (ready()) return true;
    ++t.idle;
    t.wake.wait(lock);
    --t.idle;
  }
}

// Under t.mu: a thread ends for a reason of the owner's (a stop value, no
// work left); it is counted out of live.
void PoolThreadEnds(PoolThreads& t);

// Asks n of the live threads to end once they come for work (idle ones at once).
void PoolRetire(PoolThreads& t, size_t n);

// Cancels the retirements still asked for; returns the live count.
size_t PoolCancelRetirements(PoolThreads& t);

// Waits until no thread is live.
void PoolAwaitAllEnded(PoolThreads& t);

// What the owner measures at each interval: items finished so far, and
// whether work waited for the pool since the last sample.
struct PoolProgress {
  uint64_t finished = 0;
  bool backlog = false;
};

struct ElasticPool {
  PoolThreads* threads = nullptr;         // in the state body keeps alive
  std::function<void()> body;             // what each thread runs
  std::function<PoolProgress()> measure;  // called by the owner at each interval
  Gauge gauge;
};

// Starts the first gauge.threads threads of a gauge made of cores, floor and
// ceiling. An error only when not one could be started; fewer than asked for
// is not an error (the gauge is told, and the pool goes on with those).
[[nodiscard]] Error StartPool(ElasticPool& p, int64_t cores, int64_t floor, int64_t ceiling);

// When the gauge's interval has passed: takes a sample and starts or retires
// threads as the gauge says. Returns the time until which no tick is due.
int64_t PoolTick(ElasticPool& p);

// Calls waitUntil(deadlineNs) until it returns true, ticking the gauge at each
// interval: waitUntil waits no later than the deadline on the monotonic clock
// (MonotonicNs) and says whether what it waits for has come.
void PoolWait(ElasticPool& p, const std::function<bool(int64_t deadlineNs)>& waitUntil);
