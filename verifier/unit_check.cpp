#include "verifier/unit_check.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <optional>

#include "formats/png/png.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"
#include "layout/task_layout.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "text/quote.hpp"
#include "verifier/parallel.hpp"
#include "verifier/report.hpp"

Unit EntryUnit(int64_t entry) {
  Unit u;
  u.entry = static_cast<int32_t>(entry);
  return u;
}

void AddProblem(VerifyRun& run, Problem p) {
  p.message = ConsoleText(p.message);  // the line as printed, whatever the names' bytes
  if (run.sentences) PrintLine("[error] : " + p.message);
  if (run.report != nullptr) run.report->Add(p);
  ++run.problems;
}

// "excel/execl12-1.xlsx 第3行": row (from 0) where the workbooks list it.
std::string RowLabel(int64_t row, int64_t taskId) {
  return WorkbookRelativeName(taskId, WorkbookOfRow(row)) + " 第" + std::to_string(RowInWorkbook(row) + 1) + "行";
}

namespace {

// The progress line: its room (the text is short; a longer one is cut), and
// the clock's nanoseconds per second shown.
constexpr size_t STATUS_LINE_BYTES = 160;
constexpr double NS_PER_SECOND = 1e9;

// A file opened for one unit, closed when the unit is done.
struct OpenFile {
  std::string path;
  FileHandle handle;
  ~OpenFile() {
    if (handle.IsOpen()) (void)Close(handle, path);  // read only: nothing to lose
  }
};

// The worker's own handle on the archive of the units: the workbooks' or the
// images'.
FileHandle& archiveHandle(Worker& w, bool excel) { return excel ? w.excelZip : w.qrZip; }

// Opens the file name (relative, "qr/12/A001.png") at file.path, by its
// name in its folder when the worker holds that folder open, and gives its
// size. A folder that cannot be opened leaves the open to go by the whole
// path, so that its error is the file's own.
Error openUnitFile(const VerifyRun& run, std::string_view name, Worker& w, OpenFile& file, uint64_t& size) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos)
    return OpenRegularForReadIn(FolderHandle{}, file.path.c_str(), file.path, file.handle, &size);
  const std::string_view folder = name.substr(0, slash);
  if (w.folderName.empty() || w.folderName != folder) {
    CloseFolder(w.folder);
    w.folderName.assign(folder);
    (void)OpenFolder(NativePath(run.outDir, folder), w.folder);
  }
  const size_t base = file.path.size() - (name.size() - slash - 1);
  return OpenRegularForReadIn(w.folder, file.path.c_str() + base, file.path, file.handle, &size);
}

// The work on one unit: the file read once, compared with its archive entry
// and, for a workbook or an image, checked as one.
void checkUnit(const VerifyRun& run, const Unit& u, const FolderListing& listing, const ArchiveIndex& a, bool excel,
               Worker& w, UnitResult& r) {
  FileHandle& handle = archiveHandle(w, excel);
  const std::string_view name = u.file == NO_FILE ? std::string_view() : listing.files[u.file];
  const bool hasFile = !name.empty();
  // An image unit's file is named as its row's image, "qr/{k}/{code}.png".
  std::string_view code;
  if (u.image) {
    const std::optional<ImageOfCode> image = ParseImageRelativeName(name);
    assert(image.has_value());
    if (image) code = image->code;
  }
  // A problem of this unit: its file, and for an image its first row and code.
  const auto problem = [&](ProblemKind kind, std::string message) -> Problem& {
    Problem& p = r.problems.emplace_back(Problem{kind});
    p.file = name;
    if (u.image) {
      p.row = static_cast<int64_t>(u.firstRow);
      p.code = std::string(code);
    }
    p.message = std::move(message);
    return p;
  };
  // The file is read whole only when it is an image no larger than the
  // largest qrbatch writes; anything else is read in pieces (a workbook as
  // it is parsed, any file as its entry is compared with it).
  OpenFile file;
  FileSide side;
  if (hasFile) {
    file.path = NativePath(run.outDir, name);
    Error e = openUnitFile(run, name, w, file, side.size);
    if (!e && u.image && side.size <= png::MaxQrPngNbytes()) {
      w.file.resize(static_cast<size_t>(side.size));
      e = ReadAt(file.handle, 0, w.file.data(), w.file.size(), file.path);
      side.whole = true;
    }
    if (e) {
      problem(ProblemKind::FileUnreadable, "无法读取 " + QuoteText(name) + "：" + e.Text());
      return;
    }
    side.present = true;
    side.bytes = &w.file;
    side.handle = &file.handle;
    side.path = &file.path;
  }
  if (u.entry >= 0) {
    const std::string_view entryName = a.entries[static_cast<size_t>(u.entry)].name;
    const EntryOutcome o = CheckArchiveEntry(a, static_cast<size_t>(u.entry), handle, side, w.entryWork);
    if (!o.damage.empty() || o.differs) {
      Problem& p = o.damage.empty()
                       ? problem(ProblemKind::ArchiveEntryDiffers,
                                 "压缩包 " + a.name + " 的条目 " + QuoteText(entryName) + " 与磁盘上的文件不同")
                       : problem(ProblemKind::ArchiveEntryDamaged,
                                 "压缩包 " + a.name + " 的条目 " + QuoteText(entryName) + " 损坏：" + o.damage);
      p.archive = a.name;
      p.entry = entryName;
    }
  }
  if (!hasFile) return;
  if (u.workbook >= 0) {
    xlsx::ReadBook book;
    const auto readAt = [&](uint64_t offset, size_t nbytes, std::string& out) -> Error {
      out.resize(nbytes);
      return ReadAt(file.handle, offset, out.data(), nbytes, file.path);
    };
    if (Error e = xlsx::ReadWorkbookAt(side.size, readAt, w.entryWork.stream, book)) {
      problem(ProblemKind::WorkbookDamaged, "表格 " + std::string(name) + " 损坏：" + e.Text());
      return;
    }
    r.book = std::move(book);
  } else if (u.image) {
    // Made only for a problem: most images have none.
    const auto where = [&] {
      return "图片 " + QuoteText(name) + "（" + RowLabel(static_cast<int64_t>(u.firstRow) - 1, run.opts.taskId) + "）";
    };
    if (!side.whole) {
      problem(ProblemKind::ImageDamaged, where() + "不是有效的二维码PNG图片：文件有" + std::to_string(side.size) +
                                             "字节，本工具写出的图片最多" + std::to_string(png::MaxQrPngNbytes()) +
                                             "字节");
      return;
    }
    w.text.assign(run.opts.prefix).append(code);
    if (run.imageTexts != nullptr && !run.imageTexts->empty()) {
      const auto own = run.imageTexts->find(u.firstRow);
      if (own != run.imageTexts->end()) w.text = own->second;
    }
    std::string wrong = CheckImage(w.file, w.text, w.image);
    if (!wrong.empty()) {
      problem(ProblemKind::ImageDamaged, where() + wrong);
      return;
    }
    r.readBack = true;
  }
}

// At the first of the units a worker takes in a row (order[from, to) of the
// batch that starts at unit begin): the archive bytes of their entries in one
// read (they lie one after another, the batch being taken in the order of its
// entries; a workbook's entry is mostly too large for it, and is then read as
// before).
void readAhead(const std::vector<Unit>& units, size_t begin, const std::vector<uint32_t>& order, size_t from, size_t to,
               const ArchiveIndex& a, bool excel, Worker& w) {
  int32_t first = -1, last = -1;
  for (size_t k = from; k < to; ++k) {
    const int32_t entry = units[begin + order[k]].entry;
    if (entry < 0) continue;
    if (first < 0) first = entry;
    last = entry;
  }
  if (first >= 0)
    ReadEntriesAhead(a, static_cast<size_t>(first), static_cast<size_t>(last), archiveHandle(w, excel), w.entryWork);
}

}  // namespace

void RunUnits(VerifyRun& run, const std::vector<Unit>& units, const FolderListing& listing, const ArchiveIndex& a,
              bool excel, std::vector<std::unique_ptr<Worker>>& workers, const char* what,
              const std::function<void(size_t i, UnitResult& r)>& take) {
  // Units per batch: the results of one batch are held at a time, a few
  // MiB of problem texts at the most, while the workers stay busy.
  constexpr size_t BATCH = size_t(1) << 14;
  // Units a worker takes in a row: mostly files of one folder, whose entries
  // lie one after another in the archive (one read of the archive for many).
  constexpr size_t UNITS_IN_A_ROW = 64;
  std::vector<UnitResult> results;
  // A batch is checked in the order of its entries, those without one last:
  // image units follow the rows, whose codes lie anywhere in their folder and
  // its archive; taken in the archive's order, the units a worker takes in a
  // row have their entries side by side (one read of the archive for them).
  // Their results are still taken in unit order.
  std::vector<uint32_t> order;
  for (size_t begin = 0; begin < units.size(); begin += BATCH) {
    const size_t n = std::min(BATCH, units.size() - begin);
    results.assign(n, UnitResult{});
    order.resize(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
      const auto key = [&](uint32_t i) { return static_cast<uint32_t>(units[begin + i].entry); };  // -1 last
      return key(x) < key(y);
    });
    RunParallel(
        n, run.threads,
        [&](size_t k, int w) {
          Worker& worker = *workers[static_cast<size_t>(w)];
          if (k % UNITS_IN_A_ROW == 0)
            readAhead(units, begin, order, k, std::min(n, k + UNITS_IN_A_ROW), a, excel, worker);
          const size_t i = order[k];
          checkUnit(run, units[begin + i], listing, a, excel, worker, results[i]);
        },
        [&](size_t done) {
          if (!run.showProgress) return;
          char buf[STATUS_LINE_BYTES];
          std::snprintf(buf, sizeof buf, "校验中：%s %zu/%zu，已用 %.1f 秒", what, begin + done, units.size(),
                        static_cast<double>(NowNs() - run.startNs) / NS_PER_SECOND);
          SetStatusLine(buf);
        },
        UNITS_IN_A_ROW);
    for (size_t i = 0; i < n; ++i) {
      for (Problem& p : results[i].problems) AddProblem(run, std::move(p));
      take(begin + i, results[i]);
    }
  }
}
