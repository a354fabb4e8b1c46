#include "generator/work_queue.hpp"

void PutWork(WorkChannels& ch, qrInfo item) {
  std::unique_lock lock(ch.mu);
  ch.producerWake.wait(lock, [&] { return ch.items.size() < ch.room; });
  ch.items.push_back(std::move(item));
  lock.unlock();
  ch.workerWake.notify_one();
}

void PutStop(WorkChannels& ch) {
  std::unique_lock lock(ch.mu);
  uint64_t ticket = ++ch.stopsOffered;
  ch.workerWake.notify_one();
  ch.stopTaken.wait(lock, [&] { return ch.stopsTaken >= ticket; });
}

bool TakeWorkOrStop(WorkChannels& ch, qrInfo& item) {
  std::unique_lock lock(ch.mu);
  ch.workerWake.wait(lock, [&] { return !ch.items.empty() || ch.stopsOffered > ch.stopsTaken; });
  if (!ch.items.empty()) {
    item = std::move(ch.items.front());
    ch.items.pop_front();
    lock.unlock();
    ch.producerWake.notify_one();
    return true;
  }
  ++ch.stopsTaken;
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
