#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// The work item of one taken line, and the channels between the scan and the
// image workers.

struct qrInfo {
  std::string qrstr;                    // the line as read, without its line break
  const std::string* prefix = nullptr;  // the task's prefix: shared, read-only
  std::string outputFolder;             // the image subfolder current when the item was made
};

// The work queue `qr` (first in, first out, room for a fixed number of items)
// and the stop queue `quit` (no room: a put completes only when a worker takes
// the value). They share one lock so that a worker can wait for either.
//
// Waking a thread costs about as much as rendering an image, so wake-ups are
// spared: a worker is woken only when one is idle, and a producer waiting on a
// full queue only once a run of places is free (half the room, at most 32),
// after which it puts a run of items in one go. Longer runs only make the
// workers wait while the producer scans.
struct WorkChannels {
  std::mutex mu;
  std::condition_variable workerWake;    // an item or a stop value is ready
  std::condition_variable producerWake;  // the work queue has drained (see above)
  std::condition_variable stopTaken;     // a worker took a stop value
  std::deque<qrInfo> items;
  size_t room = 1;
  uint64_t stopsOffered = 0;
  uint64_t stopsTaken = 0;
  size_t idleWorkers = 0;       // workers waiting on workerWake
  size_t waitingProducers = 0;  // producers waiting on producerWake
};

// Puts an item, waiting while the work queue is full.
void PutWork(WorkChannels& ch, qrInfo item);

// Puts one stop value and waits until a worker has taken it.
void PutStop(WorkChannels& ch);

// What a worker takes next: an item, or a stop value (false).
bool TakeWorkOrStop(WorkChannels& ch, qrInfo& item);

// The wait counter `wg`: items queued but not yet finished. The wake-up at
// zero goes through a lock and a condition variable rather than
// std::atomic::wait: MinGW's libstdc++ has no native wait for that and its
// fallback can lose a wake-up, which left Windows runs waiting forever.
struct WaitCounter {
  std::atomic<int64_t> pending{0};
  std::mutex mu;                      // orders the wake-up at zero after a waiter's check
  std::condition_variable reachedZero;
};

void WaitAdd(WaitCounter& wg, int64_t n);
void WaitDone(WaitCounter& wg);
// Blocks until the counter is zero.
void WaitZero(WaitCounter& wg);

// What the producer and the workers of one run share. Workers keep it alive
// through shared ownership, so a run that returns early without stopping its
// workers leaves them nothing dangling.
struct WorkShared {
  WorkChannels ch;
  WaitCounter wg;
};
