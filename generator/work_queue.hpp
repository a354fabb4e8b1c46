#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "generator/elastic_pool.hpp"
#include "generator/spill_block.hpp"

// The work item of one taken line, and the channels between the scan and the
// image workers.

struct qrInfo {
  std::string qrstr;                       // the line as read, without its line break
  std::string outputFolder;                // the image subfolder current when the item was made
  uint32_t spillFolder = NO_SPILL_FOLDER;  // outputFolder's id in the image spill (generator/image_spill.hpp)
};

// The work queue `qr` (first in, first out, room for a fixed number of items)
// and the stop queue `quit` (no room: a put completes only when a worker takes
// the value). They share the lock of the workers' pool (threads.mu) so that a
// worker can wait for either, and for its retirement.
//
// The number of workers changes while a run goes on (generator/
// elastic_pool.hpp): a worker that comes for work while a retirement is asked
// for ends instead, as on a stop value. Stopping them all at the end cancels
// the retirements still asked for and puts one stop value per live worker.
//
// Waking a thread costs about as much as rendering an image, so wake-ups are
// spared: a worker is woken only when one is idle, and a producer waiting on a
// full queue only once a run of places is free (half the room, at most 32),
// after which it puts a run of items in one go. Longer runs only make the
// workers wait while the producer scans.
struct WorkChannels {
  PoolThreads threads;                   // the workers; threads.wake: an item or a stop value is ready
  std::condition_variable producerWake;  // the work queue has drained (see above)
  std::condition_variable stopTaken;     // a worker took a stop value
  std::deque<qrInfo> items;
  size_t room = 1;
  uint64_t stopsOffered = 0;
  uint64_t stopsTaken = 0;
  size_t waitingProducers = 0;  // producers waiting on producerWake
  bool producerWaited = false;  // a put found the queue full (reset by its reader)
};

// Puts an item, waiting while the work queue is full.
void PutWork(WorkChannels& ch, qrInfo item);

// Puts the item (moving it) and returns true, waiting while the work queue is
// full but no later than untilNs on the monotonic clock (MonotonicNs): then
// returns false and leaves the item as it was.
bool PutWorkUntil(WorkChannels& ch, qrInfo& item, int64_t untilNs);

// Whether a put found the queue full since the last call; resets the flag.
bool TakeProducerWaited(WorkChannels& ch);

// Cancels the retirements still asked for and puts one stop value per live
// worker; returns once every worker has ended or is ending.
void StopAllWorkers(WorkChannels& ch);

// Puts one stop value and waits until a worker has taken it.
void PutStop(WorkChannels& ch);

// What a worker takes next: an item, or a stop value or a retirement (false:
// the worker ends).
bool TakeWorkOrStop(WorkChannels& ch, qrInfo& item);

// The wait counter `wg`: items queued but not yet finished. The wake-up at
// zero goes through a lock and a condition variable rather than
// std::atomic::wait: MinGW's libstdc++ has no native wait for that and its
// fallback can lose a wake-up, which left Windows runs waiting forever.
struct WaitCounter {
  std::atomic<int64_t> pending{0};
  std::mutex mu;  // orders the wake-up at zero after a waiter's check
  std::condition_variable reachedZero;
};

void WaitAdd(WaitCounter& wg, int64_t n);
void WaitDone(WaitCounter& wg);
// Blocks until the counter is zero.
void WaitZero(WaitCounter& wg);

struct ImageSpill;
struct GenerationCounts;

// What the producer and the workers of one run share. Workers keep it alive
// through shared ownership, so a run that returns early without stopping its
// workers leaves them nothing dangling; they read nothing else of the run.
struct WorkShared {
  std::string prefix;  // the task's prefix; set before the workers start
  WorkChannels ch;
  WaitCounter wg;
  std::shared_ptr<ImageSpill> spill;         // where workers spill the entries of the images they wrote; none: not kept
  std::shared_ptr<GenerationCounts> counts;  // where workers count the images they wrote; none: not counted
};
