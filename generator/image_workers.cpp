#include "generator/image_workers.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "formats/png/png.hpp"
#include "generator/quote.hpp"
#include "generator/image_name.hpp"
#include "generator/shortfall.hpp"
#include "platform/background.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace {
std::atomic<uint64_t> imagesWritten{0};

// Create-or-truncate, write, close. When the file was created but the write
// or the close failed (a full disk), the empty or cut file is removed: no
// broken image may lie under the code's name or go into the image archive;
// the caller's error line is the code's only trace.
Error writeImage(const std::string& path, const std::string& png) {
  FileHandle f;
  if (Error e = CreateForWrite(path, f)) return e;
  Error e = WriteAll(f, png.data(), png.size(), path);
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
    ReportShortfall();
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
  path.append(".png");
  if (Error e = writeImage(path, scratch.png)) {
    PrintShortfall("写入二维码图片失败，" + e.Text());
    return;
  }
  imagesWritten.fetch_add(1, std::memory_order_relaxed);
}

void output(std::shared_ptr<WorkShared> shared) {
  auto scratch = std::make_unique<WorkerScratch>();
  qrInfo item;
  while (TakeWorkOrStop(shared->ch, item)) {
    outputWithInfo(item, *scratch);
    WaitDone(shared->wg);
  }
}

int64_t WorkerThreadCap() {
  const int64_t cores = std::thread::hardware_concurrency();
  if (cores == 0) return FALLBACK_WORKER_THREADS;
  return std::min(cores, MAX_WORKER_THREADS);
}

int64_t WorkerThreadsFor(int64_t threadCount) {
  return std::clamp<int64_t>(threadCount, 0, WorkerThreadCap());
}

size_t QueueRoomFor(int64_t threadCount) {
  return static_cast<size_t>(std::clamp<int64_t>(threadCount, 1, MAX_QUEUE_ROOM));
}

void StartImageWorkers(const std::shared_ptr<WorkShared>& shared, int64_t workers) {
  (void)StartBackground([shared, workers] {
    for (int64_t i = 0; i < workers; ++i) (void)StartBackground([shared] { output(shared); });
  });
}
