#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/qr/qr.hpp"
#include "generator/elastic_pool.hpp"
#include "generator/generation_counts.hpp"
#include "generator/image_spill.hpp"
#include "generator/work_queue.hpp"
#include "platform/error.hpp"

// The image workers: each takes work items from the work queue, renders the
// QR code of prefix + line as a PNG file named after the line, and lowers the
// wait counter, until it takes a stop value or is retired.

// Scratch space of one worker, reused from item to item.
struct WorkerScratch {
  const std::string* prefix = nullptr;  // the run's prefix
  qr::Symbol symbol;
  std::string png;
  std::string path;
  ImageSpill* spill = nullptr;         // the run's spill, or none
  GenerationCounts* counts = nullptr;  // where a written image is counted, or nowhere
  SpillScratch spilled;
};

// Renders one item: encodes prefix + qrstr at level L, writes
// outputFolder + "/" + qrstr + ".png" (layout/task_layout.hpp: ImagePathInto). Failures print an "[error] : " line
// (or the encoder's own text) and are reported as a shortfall. With a spill,
// a written image's archive entry is spilled too (a failed write spills
// nothing).
void outputWithInfo(const qrInfo& info, WorkerScratch& scratch);

// One worker's loop.
void output(std::shared_ptr<WorkShared> shared);

// The room of the work queue for a requested count (at most MAX_QUEUE_ROOM).
inline constexpr int64_t MAX_QUEUE_ROOM = 65536;
size_t QueueRoomFor(int64_t threadCount);

// The most image worker threads, whatever -threadCount asks for. Threads
// beyond one per core only pay while they wait in file calls; 1,024 calls in
// flight hide 5 ms per file at about 200,000 files per second, far more than
// the cores can render, while every thread costs a stack (a 1 MiB reserve on
// Windows) and scheduling.
inline constexpr int64_t MAX_WORKER_THREADS = 1024;

// The image workers of one run and the gauge that sets their number: one
// per core (at most threadCount) to begin with, more while they wait in file
// calls, up to min(threadCount, MAX_WORKER_THREADS) (see
// generator/elastic_pool.hpp). Owned and adjusted by the producer thread.
// It stays where it was started (the pool's sample reads it).
struct ImageWorkers {
  ImageWorkers() = default;
  ImageWorkers(const ImageWorkers&) = delete;
  ImageWorkers& operator=(const ImageWorkers&) = delete;

  std::shared_ptr<WorkShared> shared;
  ElasticPool pool;
  uint64_t queued = 0;  // items the producer has queued so far
};

// Starts the first workers. An error only when not one could be started;
// fewer than asked for is not an error (the run goes on with those).
[[nodiscard]] Error StartImageWorkers(ImageWorkers& pool, std::shared_ptr<WorkShared> shared, int64_t threadCount);

// Queues an item (counting it in wg first), adjusting the number of workers
// whenever the gauge's interval has passed, also while waiting on a full queue.
void QueueImage(ImageWorkers& pool, qrInfo item);

// Ends every worker; call once wg is zero.
void StopImageWorkers(ImageWorkers& pool);
