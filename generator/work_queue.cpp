#include "generator/work_queue.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace {

// The most places freed before a blocked producer is woken.
constexpr size_t PRODUCER_RUN = 32;

}  // namespace

void PutWork(WorkChannels& ch, qrInfo item) { (void)PutWorkUntil(ch, item, INT64_MAX); }

bool PutWorkUntil(WorkChannels& ch, qrInfo& item, int64_t untilNs) {
  std::unique_lock lock(ch.threads.mu);
  if (ch.items.size() >= ch.room) {
    ch.producerWaited = true;
    ++ch.waitingProducers;
    auto ready = [&] { return ch.items.size() < ch.room; };
    if (untilNs == INT64_MAX) {
      ch.producerWake.wait(lock, ready);
    } else {
      const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(untilNs)};
      ch.producerWake.wait_until(lock, until, ready);
    }
    --ch.waitingProducers;
    if (!ready()) return false;
  }
  ch.items.push_back(std::move(item));
  const bool wake = ch.threads.idle > 0;
  lock.unlock();
  if (wake) ch.threads.wake.notify_one();
  return true;
}

bool TakeProducerWaited(WorkChannels& ch) {
  std::lock_guard lock(ch.threads.mu);
  return std::exchange(ch.producerWaited, false);
}

void StopAllWorkers(WorkChannels& ch) {
  const size_t live = PoolCancelRetirements(ch.threads);
  for (size_t i = 0; i < live; ++i) PutStop(ch);
}

void PutStop(WorkChannels& ch) {
  std::unique_lock lock(ch.threads.mu);
  uint64_t ticket = ++ch.stopsOffered;
  ch.threads.wake.notify_one();
  ch.stopTaken.wait(lock, [&] { return ch.stopsTaken >= ticket; });
}

bool TakeWorkOrStop(WorkChannels& ch, qrInfo& item) {
  std::unique_lock lock(ch.threads.mu);
  if (!PoolAwaitWork(ch.threads, lock, [&] { return !ch.items.empty() || ch.stopsOffered > ch.stopsTaken; })) {
    return false;
  }
  if (!ch.items.empty()) {
    item = std::move(ch.items.front());
    ch.items.pop_front();
    // A waiting producer needs the queue below its room; it is woken once a
    // run of places is free (half the room, at most PRODUCER_RUN; at empty for
    // a room of one), so that it fills a run at a time yet never leaves the
    // workers a long burst of scanning to wait through.
    const size_t run = std::min(ch.room - ch.room / 2, PRODUCER_RUN);
    const bool wake = ch.waitingProducers > 0 && ch.items.size() <= ch.room - run;
    lock.unlock();
    if (wake) ch.producerWake.notify_all();
    return true;
  }
  ++ch.stopsTaken;
  PoolThreadEnds(ch.threads);
  lock.unlock();
  ch.stopTaken.notify_all();
  return false;
}

void WaitAdd(WaitCounter& wg, int64_t n) { wg.pending.fetch_add(n, std::memory_order_acq_rel); }

void WaitDone(WaitCounter& wg) {
  if (wg.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::lock_guard lock(wg.mu);
    wg.reachedZero.notify_all();
  }
}

void WaitZero(WaitCounter& wg) {
  std::unique_lock lock(wg.mu);
  wg.reachedZero.wait(lock, [&] { return wg.pending.load(std::memory_order_acquire) == 0; });
}
