#include "generator/image_workers.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "formats/png/png.hpp"
#include "generator/image_name.hpp"
#include "generator/shortfall.hpp"
#include "layout/task_layout.hpp"
#include "platform/background.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/spill_file.hpp"
#include "text/quote.hpp"

namespace {
std::atomic<uint64_t> imagesWritten{0};

// Create-or-truncate, write, close. When the file was created but the write
// or the close failed (a full disk), the empty or cut file is removed: no
// broken image may lie under the code's name or go into the image archive;
// the caller's error line is the code's only trace.
// timeKnown/mtimeNs: the file's modification time after the write, where
// the platform gives it cheaply (it identifies the file at packaging).
Error writeImage(const std::string& path, const std::string& png, bool& timeKnown, int64_t& mtimeNs) {
  FileHandle f;
  if (Error e = CreateForWrite(path, f)) return e;
  Error e = WriteAll(f, png.data(), png.size(), path);
  timeKnown = !e && ModifiedTimeNs(f, mtimeNs);
  Error closed = Close(f, path);
  if (!e) e = closed;
  if (e) (void)RemoveAll(path);
  return e;
}
}  // namespace

uint64_t ImagesWritten() { return imagesWritten.load(std::memory_order_relaxed); }

void outputWithInfo(const qrInfo& info, WorkerScratch& scratch) {
  std::string& text = scratch.path;  // reused: first the image text, then the path
  text.assign(*info.prefix);
  text.append(info.qrstr);
  if (!qr::Encode(text, scratch.symbol)) {
    PrintLine(qr::TOO_LONG_TEXT);
    ReportShortfall(qr::TOO_LONG_TEXT);
    return;
  }
  std::string problem = ImageNameProblem(info.qrstr);
  if (!problem.empty()) {
    PrintShortfall("编码" + QuoteText(info.qrstr) + problem + "，不能作为图片文件名，未生成图片");
    return;
  }
  png::WriteQrPng(scratch.symbol.modules, scratch.symbol.size, scratch.png);
  std::string& path = scratch.path;
  path.assign(info.outputFolder);
  path.push_back('/');
  path.append(info.qrstr);
  path.append(IMAGE_SUFFIX);
  bool timeKnown = false;
  int64_t mtimeNs = 0;
  if (Error e = writeImage(path, scratch.png, timeKnown, mtimeNs)) {
    PrintShortfall("写入二维码图片失败，" + e.Text());
    return;
  }
  imagesWritten.fetch_add(1, std::memory_order_relaxed);
  if (scratch.spill != nullptr) {
    const std::string_view fileName =
        std::string_view(path).substr(path.size() - info.qrstr.size() - IMAGE_SUFFIX.size());
    SpillImage(*scratch.spill, info.spillFolder, fileName, scratch.png, timeKnown, mtimeNs, scratch.spilled);
  }
}

void output(std::shared_ptr<WorkShared> shared) {
  auto scratch = std::make_unique<WorkerScratch>();
  scratch->spill = shared->spill.get();
  qrInfo item;
  while (TakeWorkOrStop(shared->ch, item)) {
    outputWithInfo(item, *scratch);
    WaitDone(shared->wg);
  }
}

int64_t ProcessorCores() {
  const int64_t cores = std::thread::hardware_concurrency();
  return cores == 0 ? FALLBACK_CORES : cores;
}

size_t QueueRoomFor(int64_t threadCount) {
  return static_cast<size_t>(std::clamp<int64_t>(threadCount, 1, MAX_QUEUE_ROOM));
}

namespace {

// Starts n more workers; returns how many started, and why not all did.
int64_t startWorkers(const std::shared_ptr<WorkShared>& shared, int64_t n, Error& refused) {
  int64_t started = 0;
  for (; started < n; ++started) {
    CountNewWorkers(shared->ch, 1);
    if (Error e = StartBackground([shared] { output(shared); })) {
      WorkerNotStarted(shared->ch);
      refused = std::move(e);
      break;
    }
  }
  return started;
}

GaugeSample sample(ImageWorkers& pool) {
  GaugeSample s;
  s.wallNs = MonotonicNs();
  s.cpuNs = ProcessCpuNs();
  s.finished = pool.queued - static_cast<uint64_t>(pool.shared->wg.pending.load(std::memory_order_acquire));
  s.backlog = TakeProducerWaited(pool.shared->ch);
  return s;
}

void adjust(ImageWorkers& pool) {
  const int64_t before = pool.gauge.threads;
  const int64_t want = GaugeStep(pool.gauge, sample(pool));
  if (want > before) {
    Error refused;
    const int64_t started = startWorkers(pool.shared, want - before, refused);
    if (started < want - before) {
      // The system refuses more threads: stay with those there are.
      pool.gauge.threads = before + started;
      pool.gauge.ceiling = pool.gauge.threads;
    }
  } else if (want < before) {
    RetireWorkers(pool.shared->ch, static_cast<size_t>(before - want));
  }
}

}  // namespace

Error StartImageWorkers(ImageWorkers& pool, std::shared_ptr<WorkShared> shared, int64_t threadCount) {
  pool.shared = std::move(shared);
  const int64_t cores = ProcessorCores();
  const int64_t ceiling = std::clamp<int64_t>(threadCount, 1, MAX_WORKER_THREADS);
  pool.gauge = MakeGauge(cores, std::min(cores, ceiling), ceiling);
  Error refused;
  const int64_t started = startWorkers(pool.shared, pool.gauge.threads, refused);
  if (started == 0) return refused;
  if (started < pool.gauge.threads) pool.gauge.threads = pool.gauge.floor = pool.gauge.ceiling = started;
  return {};
}

void QueueImage(ImageWorkers& pool, qrInfo item) {
  WaitAdd(pool.shared->wg, 1);
  ++pool.queued;
  for (;;) {
    int64_t now = MonotonicNs();
    if (GaugeDue(pool.gauge, now)) {
      adjust(pool);
      now = pool.gauge.last.wallNs;
    }
    if (PutWorkUntil(pool.shared->ch, item, now + GAUGE_INTERVAL_NS)) return;
  }
}

void StopImageWorkers(ImageWorkers& pool) { StopAllWorkers(pool.shared->ch); }
