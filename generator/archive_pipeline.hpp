#pragma once

// Reads and compresses archive entries on a pool of threads while the calling
// thread emits them into a zip::Writer strictly in the order they were added.
//
// Each entry is deflated as a stream of its own (level 5): one of at most
// WHOLE_ENTRY_MAX_BYTES in one call by libdeflate, a larger one streamed
// through zlib. The choice rests on the entry's size alone, so the archive's
// bytes do not depend on the number of threads, the threshold or the budget
// below. Memory is bounded: at most
// `slots` entries are in flight, their known sizes together stay under
// `inFlightBudgetBytes` (one entry may exceed it alone), and files larger than
// `streamThresholdBytes` are never held whole: the calling thread streams them
// through its own compressor in chunks when their turn comes, while the pool
// goes on with the entries queued behind them.
//
// The pool starts with `threads` threads and grows, up to `maxThreads`, while
// its threads wait in file calls rather than use the cores (slow opens on a
// network share or under an antivirus scan); see generator/thread_gauge.hpp.
// The calling thread measures and adjusts as it adds and emits entries, and
// while the head entry is not ready it reads and compresses entries no pool
// thread has taken yet. Pool threads take runs of up to CLAIM_BATCH entries
// and read all of a run's files before compressing any. When not one thread
// can be started, the calling thread does all the work itself.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "generator/thread_gauge.hpp"
#include "platform/error.hpp"

namespace zip {
struct Writer;
}
namespace deflate_codec {
class RawDeflate;
class WholeDeflate;
}  // namespace deflate_codec

inline constexpr int ARCHIVE_LEVEL = 5;

// The most reading threads: 256 opens in flight hide 5 ms per open at about
// 50,000 files per second, more than the emitter writes; more threads would
// only cost stacks and scheduling.
inline constexpr unsigned MAX_ARCHIVE_THREADS = 256;

// Entries up to this size are read whole and deflated in one call, with no
// per-stream setup (most entries are images of a few hundred bytes); larger
// ones stream through zlib in chunks. 1 MiB keeps the whole-entry buffers of
// the threads small beside the in-flight budget.
inline constexpr uint64_t WHOLE_ENTRY_MAX_BYTES = 1024 * 1024;

struct PipelineOptions {
  unsigned threads = 0;                         // threads to start with; 0: one fewer than the cores, at least one
  size_t slots = 0;                             // entries in flight; 0: 4 per thread of maxThreads, at least 64
  uint64_t streamThresholdBytes = 1024 * 1024;  // larger files are streamed in chunks
  uint64_t inFlightBudgetBytes = 64 * 1024 * 1024;
  unsigned maxThreads = MAX_ARCHIVE_THREADS;  // the most threads the pool grows to
};

class EntryPipeline {
 public:
  // w must stay open and unused by others while the pipeline lives.
  EntryPipeline(zip::Writer& w, const PipelineOptions& opts);
  // Stops the threads; entries still in flight are dropped unwritten.
  ~EntryPipeline();
  EntryPipeline(const EntryPipeline&) = delete;
  EntryPipeline& operator=(const EntryPipeline&) = delete;

  // Queues the file at path (read through the path, links followed) as the
  // entry name. sizeKnown/size: what the walk saw; an unknown size is treated
  // as possibly large. regularFile: the walk saw a regular file (not a link or
  // anything else): when its size is known, a read that reaches that size
  // ends the file without one more that sees the end. Emits earlier entries on the way when room is needed and
  // returns the first error met in entry order (open, read, write); after an
  // error the pipeline takes nothing more.
  Error Add(std::string_view path, std::string_view name, bool sizeKnown, uint64_t size, bool regularFile);

  // Queues an entry whose compressed bytes are ready (made when the file was
  // written): the entries in flight are emitted first, then this one.
  Error AddCompressed(std::string_view name, uint32_t crc, uint64_t size, std::string_view compressed);

  // The walk has come to the folder at path: files added from now on whose
  // parent it is are opened through the folder's handle (one name to look up
  // per open instead of the whole path). Calling it is optional.
  void EnterFolder(const std::string& path);

  // Emits every entry still in flight, in order; the first error, or none.
  Error Drain();

 private:
  struct Slot;
  struct Folder;
  struct Worker;
  struct Compressors;

  // A file read whole into a worker's buffer, not yet compressed.
  struct Held {
    Slot* slot;
    size_t offset;  // in the worker's buffer
    size_t size;
  };
  enum class ReadOutcome { Held, Failed, HandedOver };

  // Entries a pool thread takes at once, and the room its buffer has for
  // their files beside the one-file threshold.
  static constexpr size_t CLAIM_BATCH = 8;
  static constexpr size_t BATCH_ROOM_BYTES = 64 * 1024;

  // Entries one thread reads and compresses in one go.
  struct Run {
    Slot* slots[CLAIM_BATCH];
    size_t size = 0;
    uint64_t first = 0;  // sequence numbers of the first and the last
    uint64_t last = 0;
  };

  void workerLoop();
  size_t fileRoom() const;                      // read room for one file of the pool
  std::unique_ptr<Worker> newWorker() const;    // a thread's scratch, buffer not yet allocated
  size_t claimRun(Run& run, unsigned sharers);  // under mu_; the entries of the run
  void finishRun(Run& run);                     // under mu_; marks them done
  bool leftForIdle() const;                     // under mu_; unclaimed entries and an idle thread
  // Reads the file of slot into dst (room for the threshold and one byte more).
  ReadOutcome readWhole(Slot& slot, char* dst, size_t& got);
  void compressHeld(Worker& me, const Held* held, size_t n);
  void readAndCompress(Worker& me, Slot* const* batch, size_t n);
  bool doneThrough(uint64_t from, uint64_t to) const;  // under mu_
  unsigned startWorkers(unsigned n);                   // returns how many started
  void adjustThreads();                                // emitter only
  std::unique_ptr<Compressors> takeCompressors(const Compressors* last);
  void giveBackCompressors(std::unique_ptr<Compressors> c);
  void publish();  // hands the entries added so far to the pool
  Error emitHead();
  Error emitStreamed(Slot& slot);

  zip::Writer& w_;
  PipelineOptions opts_;
  size_t slotCount_ = 0;
  std::unique_ptr<Slot[]> slots_;
  Gauge gauge_;                 // emitter only
  bool noPool_ = false;         // not one thread started: the emitter does everything
  bool emitterWaited_ = false;  // the head was not ready during this interval
  std::mutex spareMu_;
  std::vector<std::unique_ptr<Compressors>> spare_;  // compressor sets not in use

  // Ring positions, counted since the start: entries [head_, tail_) are in
  // flight; workers take them from next_ on. Guarded by mu_.
  std::mutex mu_;
  std::condition_variable workCv_;  // workers wait here for entries
  std::condition_variable doneCv_;  // the emitter waits here for the head entry
  uint64_t tail_ = 0;
  uint64_t next_ = 0;
  std::atomic<unsigned> idleWorkers_{0};  // changed under mu_; the emitter peeks without it
  unsigned liveWorkers_ = 0;
  unsigned retireAsked_ = 0;
  uint64_t finished_ = 0;                // entries the pool has finished
  std::condition_variable workersGone_;  // liveWorkers_ reached zero
  bool stopping_ = false;
  bool emitterWaiting_ = false;
  uint64_t waitFrom_ = 0;  // the emitter waits until [waitFrom_, waitTo_] are done
  uint64_t waitTo_ = 0;

  // Emitter-only state. Entries [tail_, added_) are filled in but not yet
  // handed to the pool (see publish()).
  uint64_t head_ = 0;
  uint64_t added_ = 0;
  uint64_t inFlightBytes_ = 0;
  Error failed_;
  std::shared_ptr<const Folder> folder_;  // the folder the walk is in, when open
  std::unique_ptr<Worker> helper_;        // the emitter's scratch while it helps the pool
  std::unique_ptr<deflate_codec::RawDeflate> streamDeflate_;
  std::unique_ptr<deflate_codec::WholeDeflate> wholeDeflate_;
  std::string streamIn_;
  std::string streamOut_;
};
