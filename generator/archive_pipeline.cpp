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

// One complete entry whose compressed bytes are in memory.
Error writeEntry(zip::Writer& w, std::string_view name, uint32_t crc, uint64_t size, const std::string& compressed) {
  if (Error e = zip::BeginEntry(w, name)) return e;
  if (Error e = zip::WriteCompressed(w, compressed.data(), compressed.size())) return e;
  return zip::EndEntry(w, crc, size, compressed.size());
}

}  // namespace

// One entry in flight. The emitter fills the request part before publishing
// the slot (tail_) and reads the result part after it is done; one worker
// writes the result part in between. `done` is guarded by mu_.
struct EntryPipeline::Slot {
  // Request.
  std::string path;
  std::string name;
  uint64_t charge = 0;          // counted against inFlightBudgetBytes
  bool streamByWriter = false;  // too large for the pool: the emitter streams it
  // Result.
  bool done = false;
  Error error;             // open or read failure
  std::string compressed;  // whole raw Deflate stream of a small file
  uint32_t crc = 0;
  uint64_t size = 0;
  bool handedOver = false;  // grew past the threshold: handle and head go on
  FileHandle handle;
  std::string head;  // bytes read before the hand-over
};

// Per-thread scratch: a read buffer one byte larger than the threshold, so
// that a full buffer means "too large". It is allocated without being
// written, so a thread that reads small files keeps only the pages they
// touched, and given back after a large file.
struct EntryPipeline::Worker {
  std::unique_ptr<char[]> buf;
  size_t cap = 0;
  const Compressors* lastCompressors = nullptr;  // compared only, never used through
};

// Compressors are not per thread: the pool may run hundreds of threads that
// mostly wait in file calls, while only about one per core compresses at a
// time. A thread takes a set for each entry and gives it back, so there are
// only as many sets as entries were ever compressed at once.
struct EntryPipeline::Compressors {
  deflate_codec::WholeDeflate whole{ARCHIVE_LEVEL};
  std::unique_ptr<deflate_codec::RawDeflate> stream;  // made on first use
};

EntryPipeline::EntryPipeline(zip::Writer& w, const PipelineOptions& opts) : w_(w), opts_(opts) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (opts_.threads == 0) opts_.threads = cores;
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
  auto me = std::make_unique<Worker>();
  me->cap = static_cast<size_t>(opts_.streamThresholdBytes) + 1;
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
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
    const uint64_t seq = next_++;
    Slot& slot = slots_[seq % slotCount_];
    if (slot.streamByWriter) continue;
    lk.unlock();
    compressSmall(*me, slot);
    lk.lock();
    slot.done = true;
    ++finished_;
    if (emitterWaiting_ && seq >= waitFrom_ && seq <= waitTo_ && doneThrough(waitFrom_, waitTo_)) {
      doneCv_.notify_one();
    }
  }
  // The pipeline may be destroyed as soon as the count reaches zero: nothing
  // of it is touched after the lock is given back.
  --liveWorkers_;
  if (liveWorkers_ == 0) workersGone_.notify_all();
}

void EntryPipeline::compressSmall(Worker& me, Slot& slot) {
  FileHandle f;
  if (Error e = OpenForRead(slot.path, f)) {
    slot.error = std::move(e);
    return;
  }
  if (!me.buf) me.buf = std::make_unique_for_overwrite<char[]>(me.cap);
  size_t got = 0;
  bool eof = false;
  while (got < me.cap) {
    size_t n = 0;
    if (Error e = ReadSome(f, me.buf.get() + got, me.cap - got, n, slot.path)) {
      slot.error = std::move(e);
      (void)Close(f, slot.path);
      return;
    }
    if (n == 0) {
      eof = true;
      break;
    }
    got += n;
  }
  if (!eof) {
    // Larger than the threshold after all (a link, or a file that grew): the
    // emitter goes on from here when the entry's turn comes.
    slot.handedOver = true;
    slot.handle = f;
    slot.head.assign(me.buf.get(), got);
    me.buf.reset();
    return;
  }
  (void)Close(f, slot.path);
  slot.size = got;
  slot.crc = deflate_codec::Crc32(0, me.buf.get(), got);
  std::unique_ptr<Compressors> c = takeCompressors(me.lastCompressors);
  me.lastCompressors = c.get();
  if (!deflateHeld(c->whole, c->stream, me.buf.get(), got, slot.compressed)) {
    slot.error = Error("deflate " + slot.path + ": out of memory");
  }
  giveBackCompressors(std::move(c));
  if (got > KEEP_BUFFER_BYTES) me.buf.reset();
}

std::unique_ptr<EntryPipeline::Compressors> EntryPipeline::takeCompressors(const Compressors* last) {
  {
    std::lock_guard<std::mutex> lk(spareMu_);
    if (!spare_.empty()) {
      // The set this thread used last, when it is spare: its tables are still
      // in this core's cache (a set is hundreds of KiB that every call
      // rewrites), which halves the compressor's time against taking
      // whichever set came back last.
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

Error EntryPipeline::Add(std::string_view path, std::string_view name, bool sizeKnown, uint64_t size) {
  if (failed_) return failed_;
  if (!noPool_ && GaugeDue(gauge_, MonotonicNs())) adjustThreads();
  const bool stream = noPool_ || (sizeKnown && size > opts_.streamThresholdBytes);
  const uint64_t charge = stream ? 0 : (sizeKnown ? size : opts_.streamThresholdBytes);
  while (tail_ - head_ == slotCount_ || (tail_ > head_ && inFlightBytes_ + charge > opts_.inFlightBudgetBytes)) {
    if (Error e = emitHead()) return e;
  }
  Slot& s = slots_[tail_ % slotCount_];
  s.path.assign(path);
  s.name.assign(name);
  s.charge = charge;
  s.streamByWriter = stream;
  s.done = false;
  s.error = Error();
  s.handedOver = false;
  inFlightBytes_ += charge;
  {
    std::lock_guard<std::mutex> lk(mu_);
    ++tail_;
    if (idleWorkers_ > 0) workCv_.notify_one();
  }
  return {};
}

Error EntryPipeline::Drain() {
  while (!failed_ && head_ < tail_) {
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
  assert(head_ < tail_);
  Slot& s = slots_[head_ % slotCount_];
  {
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
      while (!s.done && next_ < tail_) {
        Slot& other = slots_[next_ % slotCount_];
        ++next_;
        if (other.streamByWriter) continue;
        lk.unlock();
        if (!helper_) {
          helper_ = std::make_unique<Worker>();
          helper_->cap = static_cast<size_t>(opts_.streamThresholdBytes) + 1;
        }
        compressSmall(*helper_, other);
        if (GaugeDue(gauge_, MonotonicNs())) adjustThreads();
        lk.lock();
        other.done = true;
        ++finished_;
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
    e = writeEntry(w_, s.name, s.crc, s.size, s.compressed);
  }
  inFlightBytes_ -= s.charge;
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
    e = writeEntry(w_, s.name, deflate_codec::Crc32(0, streamIn_.data(), held), held, streamOut_);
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
