#include "generator/image_workers.hpp"

#include <algorithm>

#include "formats/png/png.hpp"
#include "generator/image_name.hpp"
#include "generator/shortfall.hpp"
#include "layout/task_layout.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/spill_file.hpp"
#include "platform/threads.hpp"
#include "text/quote.hpp"

namespace {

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

void outputWithInfo(const qrInfo& info, WorkerScratch& scratch) {
  std::string& text = scratch.path;  // reused: first the image text, then the path
  text.assign(*scratch.prefix);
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
  const size_t fileAt = ImagePathInto(path, info.outputFolder, info.qrstr);
  bool timeKnown = false;
  int64_t mtimeNs = 0;
  if (Error e = writeImage(path, scratch.png, timeKnown, mtimeNs)) {
    PrintShortfall("写入二维码图片失败，" + e.Text());
    return;
  }
  if (scratch.counts != nullptr) scratch.counts->imagesWritten.fetch_add(1, std::memory_order_relaxed);
  if (scratch.spill != nullptr) {
    const std::string_view fileName = std::string_view(path).substr(fileAt);
    SpillImage(*scratch.spill, info.spillFolder, fileName, scratch.png, timeKnown, mtimeNs, scratch.spilled);
  }
}

void output(std::shared_ptr<WorkShared> shared) {
  auto scratch = std::make_unique<WorkerScratch>();
  scratch->prefix = &shared->prefix;
  scratch->spill = shared->spill.get();
  scratch->counts = shared->counts.get();
  qrInfo item;
  while (TakeWorkOrStop(shared->ch, item)) {
    outputWithInfo(item, *scratch);
    WaitDone(shared->wg);
  }
}

size_t QueueRoomFor(int64_t threadCount) {
  return static_cast<size_t>(std::clamp<int64_t>(threadCount, 1, MAX_QUEUE_ROOM));
}

Error StartImageWorkers(ImageWorkers& workers, std::shared_ptr<WorkShared> shared, int64_t threadCount) {
  workers.shared = std::move(shared);
  ElasticPool& pool = workers.pool;
  pool.threads = &workers.shared->ch.threads;
  pool.body = [shared = workers.shared] { output(shared); };
  pool.measure = [&workers] {
    WorkShared& s = *workers.shared;
    const auto pending = static_cast<uint64_t>(s.wg.pending.load(std::memory_order_acquire));
    return PoolProgress{workers.queued - pending, TakeProducerWaited(s.ch)};
  };
  const int64_t cores = ProcessorCores();
  const int64_t ceiling = std::clamp<int64_t>(threadCount, 1, MAX_WORKER_THREADS);
  return StartPool(pool, cores, std::min(cores, ceiling), ceiling);
}

void QueueImage(ImageWorkers& workers, qrInfo item) {
  WaitAdd(workers.shared->wg, 1);
  ++workers.queued;
  WorkChannels& ch = workers.shared->ch;
  PoolWait(workers.pool, [&](int64_t untilNs) { return PutWorkUntil(ch, item, untilNs); });
}

void StopImageWorkers(ImageWorkers& workers) { StopAllWorkers(workers.shared->ch); }
