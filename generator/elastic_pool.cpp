/*
 * Keeps a pool's thread count in step with its gauge. PoolWait alternates a tick with the owner's
 * bounded wait; a due tick samples time and progress, then turns the gauge's answer into new
 * threads or retirement requests. The counts in PoolThreads are guarded by its mutex, while the
 * gauge is used without a lock, from the owner's thread.
 */
#include "generator/elastic_pool.hpp"

#include <utility>

#include "platform/clock.hpp"
#include "platform/threads.hpp"

void PoolThreadEnds(PoolThreads& t) {
  --t.live;
  if (t.live == 0) t.allEnded.notify_all();
}

void PoolRetire(PoolThreads& t, size_t n) {
  {
    std::lock_guard lock(t.mu);
    t.retireAsked += n;
  }
  // Idle threads take the retirement at once; busy ones after their work.
  t.wake.notify_all();
}

size_t PoolCancelRetirements(PoolThreads& t) {
  // One lock covers both steps, so no thread can take a retirement between the reset and the count
  // returned.
  std::lock_guard lock(t.mu);
  t.retireAsked = 0;
  return t.live;
}

void PoolAwaitAllEnded(PoolThreads& t) {
  std::unique_lock lock(t.mu);
  t.allEnded.wait(lock, [&] { return t.live == 0; });
}

namespace {

// Starts n more threads; returns how many started, and why not all did.
int64_t startThreads(ElasticPool& p, int64_t n, Error& refused) {
  int64_t started = 0;
  for (; started < n; ++started) {
    {
      std::lock_guard lock(p.threads->mu);
      // Counted before the start: a thread that ended at once would otherwise lower a live count
      // of zero and wrap it round.
      ++p.threads->live;
    }
    if (Error e = StartBackground(p.body)) {
      std::lock_guard lock(p.threads->mu);
      PoolThreadEnds(*p.threads);
      refused = std::move(e);
      break;
    }
  }
  return started;
}

}  // namespace

Error StartPool(ElasticPool& p, int64_t cores, int64_t floor, int64_t ceiling) {
  p.gauge = MakeGauge(cores, floor, ceiling);
  Error refused;
  const int64_t started = startThreads(p, p.gauge.threads, refused);
  if (started == 0) return refused;
  // The system refuses more threads: stay with those there are.
  if (started < p.gauge.threads) GaugeRefused(p.gauge, started);
  return {};
}

int64_t PoolTick(ElasticPool& p) {
  const int64_t now = MonotonicNs();
  if (!GaugeDue(p.gauge, now)) return p.gauge.last.wallNs + GAUGE_INTERVAL_NS;
  GaugeSample s;
  s.wallNs = now;
  s.cpuNs = ProcessCpuNs();
  const PoolProgress progress = p.measure();
  s.finished = progress.finished;
  s.backlog = progress.backlog;
  const int64_t before = p.gauge.threads;
  const int64_t want = GaugeStep(p.gauge, s);
  if (want > before) {
    Error refused;
    const int64_t started = startThreads(p, want - before, refused);
    // With 8 threads, 12 wanted and 2 started before a refusal, the gauge is told 10.
    if (started < want - before) GaugeRefused(p.gauge, before + started);
  } else if (want < before) {
    PoolRetire(*p.threads, static_cast<size_t>(before - want));
  }
  return p.gauge.last.wallNs + GAUGE_INTERVAL_NS;
}

void PoolWait(ElasticPool& p, const std::function<bool(int64_t deadlineNs)>& waitUntil) {
  while (!waitUntil(PoolTick(p))) {
  }
}
