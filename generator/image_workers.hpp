#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/qr/qr.hpp"
#include "generator/work_queue.hpp"

// The image workers: each takes work items from the work queue, renders the
// QR code of prefix + line as a PNG file named after the line, and lowers the
// wait counter, until it takes a stop value.

// Scratch space of one worker, reused from item to item.
struct WorkerScratch {
  qr::Symbol symbol;
  std::string png;
  std::string path;
};

// Renders one item: encodes prefix + qrstr at level L, writes
// outputFolder + "/" + qrstr + ".png". Failures print an "[error] : " line
// (or the encoder's own text) and are reported as a shortfall.
void outputWithInfo(const qrInfo& info, WorkerScratch& scratch);

// One worker's loop.
void output(std::shared_ptr<WorkShared> shared);

// The number of worker threads actually started for a requested count: at
// most WorkerThreadCap(). A worker spends most of its time creating its file,
// and file creations in one folder do not overlap much: more workers than
// cores only add switching and lock contention (measured on 2 cores: 64
// workers made the images about 1.5 times slower than 2 to 4, and 8 or more
// slower than 2).
int64_t WorkerThreadsFor(int64_t threadCount);

// One worker per processor core, never more than MAX_WORKER_THREADS;
// FALLBACK_WORKER_THREADS when the number of cores is unknown.
inline constexpr int64_t MAX_WORKER_THREADS = 64;
inline constexpr int64_t FALLBACK_WORKER_THREADS = 4;
int64_t WorkerThreadCap();

// The room of the work queue for a requested count (at most MAX_QUEUE_ROOM).
inline constexpr int64_t MAX_QUEUE_ROOM = 65536;
size_t QueueRoomFor(int64_t threadCount);

// Starts the starter task, which starts `workers` image workers one after
// another and ends. Returns at once.
void StartImageWorkers(const std::shared_ptr<WorkShared>& shared, int64_t workers);

// Images written so far by all workers (for progress display).
uint64_t ImagesWritten();
