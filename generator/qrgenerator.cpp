#include "generator/qrgenerator.hpp"

#include <memory>
#include <string_view>

#include "generator/image_spill.hpp"
#include "generator/image_workers.hpp"
#include "generator/line_reader.hpp"
#include "generator/name_clash.hpp"
#include "generator/shortfall.hpp"
#include "generator/source_scan.hpp"
#include "generator/unlistable.hpp"
#include "generator/work_queue.hpp"
#include "generator/workbooks.hpp"
#include "layout/task_layout.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/quote.hpp"

namespace {

// The scan state of one run, touched only by the producer thread.
struct ScanState {
  const QrFoders* folder = nullptr;
  int64_t filecount = 0;
  int64_t total = 0;
  std::string qrImageSubFolder;
  NameClashes imageNames;  // of qrImageSubFolder
  Listing listing;
  ImageWorkers* images = nullptr;
  GenerationCounts* counts = nullptr;      // kept alive by the workers' WorkShared
  ImageSpill* spill = nullptr;             // the workers' spill, when there is one
  uint32_t spillFolder = NO_SPILL_FOLDER;  // qrImageSubFolder's id in it
  std::string sourceFile;                  // the source file being read
  uint64_t lineInFile = 0;                 // lines taken from it
  UnlistableTally unlistable;              // its lines a workbook cannot carry
};

std::string bracketTime() {
  std::string s = "[";
  s.append(std::to_string(NowNs()));
  s.push_back(']');
  return s;
}

// Takes one line: image item, workbook roll, listing, counting.
Error takeLine(ScanState& s, std::string_view line) {
  const std::string& prefix = s.folder->Prefix;
  if (!prefix.empty()) {
    if (StartsSubfolder(s.total, s.filecount)) {
      const int64_t subfolder = SubfolderOfRow(s.total, s.filecount);
      s.qrImageSubFolder = JoinPath({s.folder->QrImageFolderPath, ImageSubfolderName(subfolder)});
      if (Error e = MakeDir(s.qrImageSubFolder)) {
        const std::string shown = ConsoleText(e.Text());
        PrintLine(shown);
        ReportShortfall(shown);
        return e;
      }
      ResetNameClashes(s.imageNames, s.qrImageSubFolder);
      s.spillFolder = s.spill ? AddSpillFolder(*s.spill, subfolder) : NO_SPILL_FOLDER;
    }
    if (AdmitImageOrReportClash(s.imageNames, line))
      QueueImage(*s.images, qrInfo{std::string(line), s.qrImageSubFolder, s.spillFolder});
  }
  if (StartsNextWorkbook(s.total)) {
    if (Error e = RollWorkbook(s.listing, s.total)) return e;
  }
  ListLine(s.listing, prefix, line);
  TallyLine(s.unlistable, ++s.lineInFile, line);
  ++s.total;
  s.counts->linesTaken.store(s.total, std::memory_order_relaxed);
  return {};
}

// Once a source file is read: its lines a workbook cannot carry, one
// shortfall for the file.
void endSourceFile(ScanState& s) {
  if (s.unlistable.lines > 0) PrintShortfall(UnlistableLinesMessage(s.sourceFile, s.unlistable));
  s.unlistable = {};
  s.lineInFile = 0;
}

// The console line of each thing the scan could not read (all shortfalls).
void printSourceProblem(const SourceProblem& p) {
  switch (p.kind) {
    case SourceProblemKind::PathUnreadable: PrintShortfall("无法读取源路径，已跳过：" + p.err.Text()); break;
    case SourceProblemKind::FolderUnlisted: PrintShortfall("无法列出源文件夹，其内容已跳过：" + p.err.Text()); break;
    case SourceProblemKind::CannotOpen: PrintShortfall("无法打开源文件，扫描结束：" + p.err.Text()); break;
    case SourceProblemKind::RootNotAFolder:
      PrintShortfall("源文件夹不是文件夹（是一个文件或失效的链接），没有读取任何源文件：" + p.path);
      break;
    case SourceProblemKind::LineTooLong:
      PrintShortfall("源文件 " + p.path + " 第" + std::to_string(p.line) + "行超过" + std::to_string(MAX_LINE_BYTES) +
                     "字节，该文件从此行起未读取");
      break;
    case SourceProblemKind::ReadError: PrintShortfall("读取源文件出错，该文件其余行未读取：" + p.err.Text()); break;
  }
}

}  // namespace

GenerateResult GenerateCodesForTag(const QrFoders& folder, int64_t threadCount, int64_t filecount,
                                   std::shared_ptr<GenerationCounts> counts) {
  auto shared = std::make_shared<WorkShared>();
  shared->ch.room = QueueRoomFor(threadCount);
  shared->prefix = folder.Prefix;
  auto s = std::make_unique<ScanState>();
  s->folder = &folder;
  s->filecount = filecount;
  s->listing.folders = &folder;
  s->listing.counts = counts.get();
  s->counts = counts.get();
  shared->counts = std::move(counts);

  if (!folder.Prefix.empty()) {
    std::unique_ptr<ImageSpill> spill;
    // Without a spill the archiver reads every image back, as it can.
    if (!OpenImageSpill(folder.ZipFolderPath, spill)) shared->spill = std::move(spill);
    s->spill = shared->spill.get();
  }

  ImageWorkers images;
  if (Error e = StartImageWorkers(images, shared, threadCount)) {
    const std::string line = "[error] : 无法启动生成图片的线程：" + e.Text();
    PrintLine(line);
    ReportShortfall(line);
    return {"", e, nullptr};
  }
  s->images = &images;

  if (Error e = OpenWorkbook(s->listing)) return {"", e, nullptr};
  PrintLine(bracketTime() + " 开始将二维码数据发送给channel ");

  // An error that ends the walk has printed its line and reported a
  // shortfall already; the run finishes what it took, as after a whole walk.
  SourceScanCalls calls;
  calls.line = [&](std::string_view line) { return takeLine(*s, line); };
  calls.file = [&](const std::string& path) {
    endSourceFile(*s);
    s->sourceFile = path;
  };
  calls.problem = [&](const SourceProblem& p) {
    endSourceFile(*s);  // the file read last has ended (or ends with this problem)
    printSourceProblem(p);
  };
  (void)ScanSource(folder.SourcePath, folder.QrAmount, calls);
  endSourceFile(*s);
  // A prefix a workbook cannot carry is one cause for every row: one line.
  if (s->total > 0 && PrefixUnlistable(folder.Prefix))
    PrintShortfall(UnlistablePrefixMessage(folder.Prefix, static_cast<uint64_t>(s->total)));

  if (Error e = FinalSave(s->listing, s->total)) return {"", e, nullptr};
  PrintLine(bracketTime() + " 二维码数据发送成功, 共" + std::to_string(s->total) + "条数据");
  WaitZero(shared->wg);
  PrintLine(bracketTime() + " 发送完成, 共" + std::to_string(s->total) + "条数据");
  StopImageWorkers(images);
  std::shared_ptr<ImageSpill> spill = shared->spill;
  if (spill && FinishImageSpill(*spill)) spill.reset();  // the archiver reads the images back
  PrintLine("完成生成");
  return {folder.QrImageFolderPath, {}, std::move(spill)};
}
