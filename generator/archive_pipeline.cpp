#include "generator/archive_pipeline.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>
#include <utility>

#include "formats/deflate/deflate.hpp"
#include "formats/zip/zip_writer.hpp"
#include "platform/background.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace {

// Chunk size of streamed entries: big enough for few read calls, small enough
// to stay out of the way of the pool's memory.
constexpr size_t STREAM_CHUNK_BYTES = 1024 * 1024;

// How many entries past the head the emitter lets finish before it wakes.
constexpr uint64_t WAIT_BATCH = 8;

// Added entries are handed to the pool in runs of this many while no pool
// thread is idle, which keeps the emitter off the pool's lock.
constexpr uint64_t PUBLISH_BATCH = 8;

// Slot buffers that grew past this after a large entry are given back.
constexpr size_t KEEP_BUFFER_BYTES = 256 * 1024;

void trim(std::string& s) {
  if (s.capacity() > KEEP_BUFFER_BYTES) std::string().swap(s);
}

// Deflates a whole entry held in memory: in one call up to
// WHOLE_ENTRY_MAX_BYTES, through zlib above (made on first use; only a
// threshold above that bound lets the pool hold such an entry). out is replaced.
bool deflateHeld(deflate_codec::WholeDeflate& whole, std::unique_ptr<deflate_codec::RawDeflate>& stream,
                 const char* data, size_t n, std::string& out) {
  if (n <= WHOLE_ENTRY_MAX_BYTES) return whole.Compress(data, n, out);
  if (!stream) stream = std::make_unique<deflate_codec::RawDeflate>(ARCHIVE_LEVEL);
  stream->Reset();
  out.clear();
  return stream->Feed(data, n, true, out);
}

}  // namespace

// A folder the walk came through, open for the entries added from it; it
// is closed when the last of them has been emitted.
struct EntryPipeline::Folder {
  std::string path;
  FolderHandle handle;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { CloseFolder(handle); }
};

// One entry in flight. The emitter fills the request part before publishing
// the slot (tail_) and reads the result part after it is done; one worker
// writes the result part in between. `done` is set under mu_; the emitter
// may also read it without the lock, as the release of the result part.
struct EntryPipeline::Slot {
  // Request.
  std::string path;
  std::string name;
  bool sizeKnown = false;  // the walk saw a regular file of expectedSize bytes
  uint64_t expectedSize = 0;
  std::shared_ptr<const Folder> folder;  // path's parent, when open; set and reset by the emitter only
  size_t nameAt = 0;                     // where the file's own name starts in path, with folder
  uint64_t charge = 0;                   // counted against inFlightBudgetBytes
  bool streamByWriter = false;           // too large for the pool: the emitter streams it
  // Result.
  std::atomic<bool> done{false};
  Error error;             // open or read failure
  std::string compressed;  // whole raw Deflate stream of a small file
  uint32_t crc = 0;
  uint64_t size = 0;
  bool handedOver = false;  // grew past the threshold: handle and head go on
  FileHandle handle;
  std::string head;  // bytes read before the hand-over
};

// Per-thread scratch: a read buffer with room for one file of one byte more
// than the threshold (so that filling that room means "too large") beside
// the files of a run read before it. It is allocated without being written,
// so a thread that reads small files keeps only the pages they touched, and
// given back after a large file.
struct EntryPipeline::Worker {
  std::unique_ptr<char[]> buf;
  size_t cap = 0;
  const Compressors* lastCompressors = nullptr;  // compared only, never used through
};

// Compressors are not per thread: the pool may run hundreds of threads that
// mostly wait in file calls, while only about one per core compresses at a
// time. A thread takes a set for each run of entries and gives it back, so
// there are only as many sets as runs were ever compressed at once.
struct EntryPipeline::Compressors {
  deflate_codec::WholeDeflate whole{ARCHIVE_LEVEL};
  std::unique_ptr<deflate_codec::RawDeflate> stream;  // made on first use
};

EntryPipeline::EntryPipeline(zip::Writer& w, const PipelineOptions& opts) : w_(w), opts_(opts) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // The emitter reads and compresses too while the head entry is not ready,
  // so one thread fewer than the cores keeps them all busy on fast storage.
  if (opts_.threads == 0) opts_.threads = std::max(1u, cores - 1);
  opts_.maxThreads = std::max(opts_.maxThreads, opts_.threads);
  slotCount_ = opts_.slots != 0 ? opts_.slots : std::max<size_t>(64, 4 * size_t{opts_.maxThreads});
  slots_ = std::make_unique<Slot[]>(slotCount_);
  gauge_ = MakeGauge(cores, opts_.threads, opts_.maxThreads);
  const unsigned started = startWorkers(opts_.threads);
  if (started == 0) {
    noPool_ = true;
  } else if (started < opts_.threads) {
    gauge_.threads = gauge_.floor = gauge_.ceiling = started;
  }
}

EntryPipeline::~EntryPipeline() {
  {
    std::unique_lock<std::mutex> lk(mu_);
    stopping_ = true;
    workCv_.notify_all();
    workersGone_.wait(lk, [&] { return liveWorkers_ == 0; });
  }
  // Entries never emitted may still hold an open file.
  for (uint64_t seq = head_; seq < tail_; ++seq) {
    Slot& s = slots_[seq % slotCount_];
    if (s.handle.IsOpen()) (void)Close(s.handle, s.path);
  }
}

unsigned EntryPipeline::startWorkers(unsigned n) {
  unsigned started = 0;
  for (; started < n; ++started) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      ++liveWorkers_;
    }
    if (StartBackground([this] { workerLoop(); })) {
      std::lock_guard<std::mutex> lk(mu_);
      --liveWorkers_;
      break;
    }
  }
  return started;
}

void EntryPipeline::adjustThreads() {
  GaugeSample s;
  s.wallNs = MonotonicNs();
  s.cpuNs = ProcessCpuNs();
  {
    std::lock_guard<std::mutex> lk(mu_);
    s.finished = finished_;
  }
  s.backlog = std::exchange(emitterWaited_, false);
  const int64_t before = gauge_.threads;
  const int64_t want = GaugeStep(gauge_, s);
  if (want > before) {
    const unsigned started = startWorkers(static_cast<unsigned>(want - before));
    if (started < want - before) {
      // The system refuses more threads: stay with those there are.
      gauge_.threads = before + started;
      gauge_.ceiling = gauge_.threads;
    }
  } else if (want < before) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      retireAsked_ += static_cast<unsigned>(before - want);
    }
    workCv_.notify_all();
  }
}

void EntryPipeline::workerLoop() {
  std::unique_ptr<Worker> me = newWorker();
  Run run;
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    finishRun(run);
    while (!stopping_ && retireAsked_ == 0 && next_ == tail_) {
      ++idleWorkers_;
      workCv_.wait(lk);
      --idleWorkers_;
    }
    if (stopping_) break;
    if (retireAsked_ > 0) {
      --retireAsked_;
      break;
    }
    const size_t claimed = claimRun(run, liveWorkers_);
    const bool wakeNext = leftForIdle();
    lk.unlock();
    if (wakeNext) workCv_.notify_one();
    if (claimed == 0) {
      lk.lock();
      continue;
    }
    readAndCompress(*me, run.slots, run.size);
    lk.lock();
  }
  // The pipeline may be destroyed as soon as the count reaches zero: nothing
  // of it is touched after the lock is given back.
  --liveWorkers_;
  if (liveWorkers_ == 0) workersGone_.notify_all();
}

size_t EntryPipeline::fileRoom() const {
  // One byte more than the threshold, so that filling it means the file is larger.
  return static_cast<size_t>(opts_.streamThresholdBytes) + 1;
}

std::unique_ptr<EntryPipeline::Worker> EntryPipeline::newWorker() const {
  auto w = std::make_unique<Worker>();
  w->cap = fileRoom() + BATCH_ROOM_BYTES;
  return w;
}

size_t EntryPipeline::claimRun(Run& run, unsigned sharers) {
  // A run of entries at a time while many wait, one at a time when few do,
  // so that no thread sits on entries others could be reading.
  const uint64_t take =
      std::clamp<uint64_t>((tail_ - next_) / std::max(1u, sharers), 1, static_cast<uint64_t>(CLAIM_BATCH));
  run.size = 0;
  for (uint64_t seq = next_; seq < next_ + take; ++seq) {
    Slot& slot = slots_[seq % slotCount_];
    if (slot.streamByWriter) continue;  // the emitter's; not touched once the lock is given back
    if (run.size == 0) run.first = seq;
    run.last = seq;
    run.slots[run.size++] = &slot;
  }
  next_ += take;
  return run.size;
}

bool EntryPipeline::leftForIdle() const {
  // A thread that has taken entries wakes the next idle one while more are
  // left, so that a published run wakes threads one by one, not all at once.
  return next_ < tail_ && idleWorkers_.load(std::memory_order_relaxed) > 0;
}

void EntryPipeline::finishRun(Run& run) {
  if (run.size == 0) return;
  for (size_t i = 0; i < run.size; ++i) run.slots[i]->done.store(true, std::memory_order_release);
  finished_ += run.size;
  if (emitterWaiting_ && run.first <= waitTo_ && run.last >= waitFrom_ && doneThrough(waitFrom_, waitTo_)) {
    doneCv_.notify_one();
  }
  run.size = 0;
}

EntryPipeline::ReadOutcome EntryPipeline::readWhole(Slot& slot, char* dst, size_t& got) {
  FileHandle f;
  got = 0;
  Error opened = slot.folder ? OpenForReadIn(slot.folder->handle, slot.path.c_str() + slot.nameAt, slot.path, f)
                             : OpenForRead(slot.path, f);
  if (opened) {
    slot.error = std::move(opened);
    return ReadOutcome::Failed;
  }
  const size_t room = fileRoom();
  while (got < room) {
    size_t n = 0;
    if (Error e = ReadSome(f, dst + got, room - got, n, slot.path)) {
      slot.error = std::move(e);
      (void)Close(f, slot.path);
      return ReadOutcome::Failed;
    }
    if (n == 0) {
      (void)Close(f, slot.path);
      return ReadOutcome::Held;
    }
    got += n;
    // A read that stops short of the request has met the end only when the
    // size the walk saw says so; otherwise (a slow share, a filter driver,
    // a file that grew) the next read tells. That spares the read that would
    // only see the end: a quarter of the file calls per file.
    if (slot.sizeKnown && got == slot.expectedSize && got < room) {
      (void)Close(f, slot.path);
      return ReadOutcome::Held;
    }
  }
  // Larger than the threshold after all (a link, or a file that grew): the
  // emitter goes on from here when the entry's turn comes.
  slot.handedOver = true;
  slot.handle = f;
  slot.head.assign(dst, got);
  return ReadOutcome::HandedOver;
}

void EntryPipeline::compressHeld(Worker& me, const Held* held, size_t n) {
  if (n == 0) return;
  std::unique_ptr<Compressors> c = takeCompressors(me.lastCompressors);
  me.lastCompressors = c.get();
  for (size_t i = 0; i < n; ++i) {
    Slot& slot = *held[i].slot;
    const char* data = me.buf.get() + held[i].offset;
    slot.size = held[i].size;
    slot.crc = deflate_codec::Crc32(0, data, held[i].size);
    if (!deflateHeld(c->whole, c->stream, data, held[i].size, slot.compressed)) {
      slot.error = Error("deflate " + slot.path + ": out of memory");
    }
  }
  giveBackCompressors(std::move(c));
}

void EntryPipeline::readAndCompress(Worker& me, Slot* const* batch, size_t n) {
  if (!me.buf) me.buf = std::make_unique_for_overwrite<char[]>(me.cap);
  // All the run's files are read before any is compressed: the compressor's
  // tables then stay in the core's cache from one entry to the next, instead
  // of being pushed out by the file calls in between (a quarter less time
  // per small file).
  Held held[CLAIM_BATCH] = {};
  size_t heldCount = 0;
  size_t offset = 0;
  bool giveBack = false;
  const size_t room = fileRoom();
  for (size_t i = 0; i < n; ++i) {
    if (me.cap - offset < room) {
      compressHeld(me, held, heldCount);
      heldCount = 0;
      offset = 0;
    }
    size_t got = 0;
    switch (readWhole(*batch[i], me.buf.get() + offset, got)) {
      case ReadOutcome::Held:
        held[heldCount++] = Held{batch[i], offset, got};
        offset += got;
        if (got > KEEP_BUFFER_BYTES) giveBack = true;
        break;
      case ReadOutcome::HandedOver: giveBack = true; break;
      case ReadOutcome::Failed: break;
    }
  }
  compressHeld(me, held, heldCount);
  if (giveBack) me.buf.reset();
}

std::unique_ptr<EntryPipeline::Compressors> EntryPipeline::takeCompressors(const Compressors* last) {
  {
    std::lock_guard<std::mutex> lk(spareMu_);
    if (!spare_.empty()) {
      // The set this thread used last, when it is spare: its tables are still
      // in this core's cache (a set is hundreds of KiB that every call
      // rewrites), which cuts the compressor's time by about a third against
      // taking whichever set came back last.
      auto it = std::find_if(spare_.begin(), spare_.end(), [&](const auto& c) { return c.get() == last; });
      if (it == spare_.end()) it = spare_.end() - 1;
      std::unique_ptr<Compressors> c = std::move(*it);
      spare_.erase(it);
      return c;
    }
  }
  return std::make_unique<Compressors>();
}

void EntryPipeline::giveBackCompressors(std::unique_ptr<Compressors> c) {
  std::lock_guard<std::mutex> lk(spareMu_);
  spare_.push_back(std::move(c));
}

Error EntryPipeline::AddCompressed(std::string_view name, uint32_t crc, uint64_t size, std::string_view compressed) {
  // Entries go out in order: those in flight first. Mostly none are (ready
  // entries come one after another), so this costs no wait.
  if (Error e = Drain()) return e;
  if (Error e = zip::AddCompressedEntry(w_, name, crc, size, compressed.data(), compressed.size())) failed_ = e;
  return failed_;
}

Error EntryPipeline::Add(std::string_view path, std::string_view name, bool sizeKnown, uint64_t size,
                         bool regularFile) {
  if (failed_) return failed_;
  if (!noPool_ && GaugeDue(gauge_, MonotonicNs())) adjustThreads();
  const bool stream = noPool_ || (sizeKnown && size > opts_.streamThresholdBytes);
  const uint64_t charge = stream ? 0 : (sizeKnown ? size : opts_.streamThresholdBytes);
  while (added_ - head_ == slotCount_ || (added_ > head_ && inFlightBytes_ + charge > opts_.inFlightBudgetBytes)) {
    if (Error e = emitHead()) return e;
  }
  Slot& s = slots_[added_ % slotCount_];
  s.path.assign(path);
  s.name.assign(name);
  s.sizeKnown = sizeKnown && regularFile;
  s.expectedSize = size;
  if (folder_ && path.size() > folder_->path.size() + 1 && path.starts_with(folder_->path) &&
      path[folder_->path.size()] == '/' && path.find('/', folder_->path.size() + 1) == std::string_view::npos) {
    s.folder = folder_;
    s.nameAt = folder_->path.size() + 1;
  }
  s.charge = charge;
  s.streamByWriter = stream;
  s.done.store(false, std::memory_order_relaxed);
  s.error = Error();
  s.handedOver = false;
  inFlightBytes_ += charge;
  ++added_;
  if (added_ - tail_ >= PUBLISH_BATCH || idleWorkers_.load(std::memory_order_relaxed) > 0) publish();
  return {};
}

void EntryPipeline::EnterFolder(const std::string& path) {
  auto folder = std::make_shared<Folder>();
  folder->path = path;
  // Without a handle (the platform opens by path, or the folder cannot be
  // opened), its files are opened by their paths as before.
  if (OpenFolder(path, folder->handle) || folder->handle.fd < 0) {
    folder_.reset();
    return;
  }
  folder_ = std::move(folder);
}

void EntryPipeline::publish() {
  std::lock_guard<std::mutex> lk(mu_);
  const uint64_t n = added_ - tail_;
  tail_ = added_;
  // One idle thread is woken; each thread that takes entries wakes the next
  // while more are left (see workerLoop). Waking them all at once made a
  // grown pool queue on the lock: a futex call per thread and entry.
  if (n > 0 && idleWorkers_.load(std::memory_order_relaxed) > 0) workCv_.notify_one();
}

Error EntryPipeline::Drain() {
  while (!failed_ && head_ < added_) {
    if (Error e = emitHead()) return e;
  }
  return failed_;
}

bool EntryPipeline::doneThrough(uint64_t from, uint64_t to) const {
  for (uint64_t seq = from; seq <= to; ++seq) {
    const Slot& s = slots_[seq % slotCount_];
    if (!s.done && !s.streamByWriter) return false;
  }
  return true;
}

Error EntryPipeline::emitHead() {
  assert(head_ < added_);
  if (head_ >= tail_) publish();
  Slot& s = slots_[head_ % slotCount_];
  // Mostly the head is ready by the time it is emitted: then the pool's lock
  // is not needed.
  if (s.streamByWriter || !s.done.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lk(mu_);
    if (s.streamByWriter) {
      // Not for the pool: make sure no worker claims the slot after it is
      // reused for a later entry.
      if (next_ == head_) ++next_;
    } else if (!s.done) {
      emitterWaited_ = true;
      // Rather than sleep while the head is not ready, read and compress the
      // entries no pool thread has taken yet: on fast storage that keeps this
      // core busy and spares a wake-up per batch.
      Run run;
      while (!s.done && next_ < tail_) {
        const size_t claimed = claimRun(run, liveWorkers_ + 1);
        if (leftForIdle()) workCv_.notify_one();
        if (claimed == 0) continue;
        lk.unlock();
        if (!helper_) helper_ = newWorker();
        readAndCompress(*helper_, run.slots, run.size);
        if (GaugeDue(gauge_, MonotonicNs())) adjustThreads();
        lk.lock();
        finishRun(run);
      }
    }
    if (!s.streamByWriter && !s.done) {
      // Sleep until a run of entries is ready rather than waking for each:
      // one wake-up then serves up to WAIT_BATCH + 1 entries.
      emitterWaiting_ = true;
      waitFrom_ = head_;
      waitTo_ = std::min(tail_ - 1, head_ + WAIT_BATCH);
      // Wakes at the gauge's interval as well, to add threads while the
      // pool's are waiting in file calls.
      while (!doneThrough(waitFrom_, waitTo_)) {
        const int64_t now = MonotonicNs();
        if (GaugeDue(gauge_, now)) {
          lk.unlock();
          adjustThreads();
          lk.lock();
          continue;
        }
        const std::chrono::steady_clock::time_point until{
            std::chrono::nanoseconds(gauge_.last.wallNs + GAUGE_INTERVAL_NS)};
        doneCv_.wait_until(lk, until);
      }
      emitterWaiting_ = false;
    }
  }
  Error e;
  if (s.error) {
    e = s.error;
  } else if (s.streamByWriter || s.handedOver) {
    e = emitStreamed(s);
  } else {
    e = zip::AddCompressedEntry(w_, s.name, s.crc, s.size, s.compressed.data(), s.compressed.size());
  }
  inFlightBytes_ -= s.charge;
  s.folder.reset();
  trim(s.compressed);
  trim(s.head);
  ++head_;
  if (e) failed_ = e;
  return e;
}

Error EntryPipeline::emitStreamed(Slot& s) {
  FileHandle f;
  if (s.handedOver) {
    std::swap(f, s.handle);
  } else if (Error e = OpenForRead(s.path, f)) {
    return e;
  }
  // streamIn_ holds the entry's first `held` bytes, not yet compressed. An
  // entry of at most WHOLE_ENTRY_MAX_BYTES (one that shrank since the walk, or
  // a link the pool handed over) is compressed in one call like the pool's,
  // so its bytes do not depend on the way it came; only a larger one streams.
  streamIn_.resize(std::max<size_t>(STREAM_CHUNK_BYTES, WHOLE_ENTRY_MAX_BYTES + 1));
  const std::string_view head = s.handedOver ? std::string_view(s.head) : std::string_view();
  const bool headAlone = head.size() > WHOLE_ENTRY_MAX_BYTES;  // only with a threshold above the bound
  size_t held = 0;
  bool ended = false;
  Error e;
  if (!headAlone) {
    std::copy(head.begin(), head.end(), streamIn_.begin());
    held = head.size();
    while (held <= WHOLE_ENTRY_MAX_BYTES) {
      size_t n = 0;
      if ((e = ReadSome(f, streamIn_.data() + held, WHOLE_ENTRY_MAX_BYTES + 1 - held, n, s.path))) break;
      if (n == 0) {
        ended = true;
        break;
      }
      held += n;
    }
  }
  if (e) {
    (void)Close(f, s.path);
    return e;
  }
  if (ended) {
    (void)Close(f, s.path);
    if (!wholeDeflate_) wholeDeflate_ = std::make_unique<deflate_codec::WholeDeflate>(ARCHIVE_LEVEL);
    if (!wholeDeflate_->Compress(streamIn_.data(), held, streamOut_))
      return Error("deflate " + s.path + ": out of memory");
    e = zip::AddCompressedEntry(w_, s.name, deflate_codec::Crc32(0, streamIn_.data(), held), held, streamOut_.data(),
                                streamOut_.size());
    trim(streamOut_);
    return e;
  }

  if (!streamDeflate_) streamDeflate_ = std::make_unique<deflate_codec::RawDeflate>(ARCHIVE_LEVEL);
  streamDeflate_->Reset();
  uint32_t crc = 0;
  uint64_t size = 0;
  uint64_t compressedSize = 0;
  // Compresses one piece (finish: the last, possibly empty) and writes what
  // comes out.
  auto feed = [&](const char* data, size_t n, bool finish) -> Error {
    crc = deflate_codec::Crc32(crc, data, n);
    size += n;
    streamOut_.clear();
    if (!streamDeflate_->Feed(data, n, finish, streamOut_)) return Error("deflate " + s.path + ": out of memory");
    compressedSize += streamOut_.size();
    return zip::WriteCompressed(w_, streamOut_.data(), streamOut_.size());
  };
  e = zip::BeginEntry(w_, s.name);
  // What was read so far: the pool's head when it alone is over the bound,
  // otherwise the bytes gathered above.
  if (!e) e = headAlone ? feed(head.data(), head.size(), false) : feed(streamIn_.data(), held, false);
  while (!e) {
    size_t n = 0;
    if ((e = ReadSome(f, streamIn_.data(), STREAM_CHUNK_BYTES, n, s.path))) break;
    if (n == 0) {
      if (!(e = feed(nullptr, 0, true))) e = zip::EndEntry(w_, crc, size, compressedSize);
      break;
    }
    e = feed(streamIn_.data(), n, false);
  }
  (void)Close(f, s.path);
  trim(streamOut_);
  return e;
}
