#include "verifier/verify_run.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

#include "cli/numfmt.hpp"
#include "cli/program.hpp"
#include "formats/png/png.hpp"
#include "formats/qr/qr.hpp"
#include "formats/qr/segment.hpp"
#include "formats/xlsx/xlsx_reader.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"
#include "generator/image_name.hpp"
#include "layout/task_layout.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/quote.hpp"
#include "verifier/archive_index.hpp"
#include "verifier/image_check.hpp"
#include "verifier/listing_check.hpp"
#include "verifier/name_index.hpp"
#include "verifier/options.hpp"
#include "verifier/output_causes.hpp"
#include "verifier/parallel.hpp"
#include "verifier/run_record_check.hpp"
#include "verifier/source_check.hpp"
#include "verifier/summary.hpp"
#include "verifier/task_files.hpp"
#include "verifier/task_lock.hpp"

namespace {

constexpr int64_t MAX_THREADS = 256;
// Workbook numbers taken as such: 32,767 workbooks are 32,767 million rows,
// beyond any run; a file numbered higher is an extra file (and no table of
// that many workbooks is made for it).
constexpr int64_t MAX_WORKBOOKS = INT16_MAX;

// One worker's buffers and its own handles on the two archives.
struct Worker {
  ImageScratch image;
  deflate_codec::Inflater zipInflater;
  EntryWork entryWork{&zipInflater, {}, {}, {}, {}};
  std::string file, text;
  FileHandle excelZip, qrZip;
  ~Worker() {
    if (excelZip.IsOpen()) (void)Close(excelZip, "");  // read only: nothing to lose
    if (qrZip.IsOpen()) (void)Close(qrZip, "");
  }
};

constexpr uint32_t NO_FILE = UINT32_MAX;

// A file below the output folder, the archive entry of the same name, and
// for an image the row it is first named by (its code is in its name). 24
// bytes: a unit per image of a million.
struct Unit {
  uint32_t file = NO_FILE;  // in the folder's listing ("qr/1/A001.png"); NO_FILE for an entry without a file
  uint32_t rows = 0;        // rows that show this code
  uint64_t firstRow = 0;    // 1-based, across the workbooks
  int32_t entry = -1;       // in the folder's archive, or -1
  int16_t workbook = -1;    // a workbook's number
  bool image = false;       // an image that rows account for
};

Unit entryUnit(int64_t entry) {
  Unit u;
  u.entry = static_cast<int32_t>(entry);
  return u;
}

struct UnitResult {
  std::vector<std::string> problems;
  bool readBack = false;  // an image that passed every check
  std::optional<xlsx::ReadBook> book;
};

struct Run {
  VerifyOptions opts;
  std::string outDir;  // native
  int threads = 1;
  int64_t problems = 0;
  int64_t startNs = 0;
  bool showProgress = false;
};

void problem(Run& run, const std::string& message) {
  PrintLine("[error] : " + message);
  ++run.problems;
}

// "excel/execl12-1.xlsx 第3行": row (from 0) where the workbooks list it.
std::string rowLabel(int64_t row, int64_t taskId) {
  return WorkbookRelativeName(taskId, WorkbookOfRow(row)) + " 第" + std::to_string(RowInWorkbook(row) + 1) + "行";
}

// Compares the files of a folder with the entries of its archive: which
// entry each file has (-1: none); reports entries without files, files
// without entries, repeated names and a different order. entryOnly receives
// the entries without files.
std::vector<int64_t> matchArchive(Run& run, const FolderListing& listing, const ArchiveIndex& a,
                                  std::vector<int64_t>& entryOnly) {
  std::vector<int64_t> entryOf(listing.files.size(), -1);
  entryOnly.clear();
  if (!a.usable) return entryOf;
  // The archiver writes the entries in the order of the same walk: then each
  // file is the next entry, and no table of names is needed.
  if (a.entries.size() == listing.files.size()) {
    size_t f = 0;
    while (f < listing.files.size() && a.entries[f].name == listing.files[f]) {
      entryOf[f] = static_cast<int64_t>(f);
      ++f;
    }
    if (f == listing.files.size()) return entryOf;
    std::fill(entryOf.begin(), entryOf.end(), -1);
  }
  std::unordered_map<std::string_view, int64_t> byName;
  byName.reserve(a.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    if (!byName.emplace(a.entries[i].name, static_cast<int64_t>(i)).second)
      problem(run, "压缩包 " + a.name + " 中条目重复：" + QuoteText(a.entries[i].name));
  }
  std::vector<bool> used(a.entries.size(), false);
  int64_t last = -1;
  bool ordered = true;
  for (size_t f = 0; f < listing.files.size(); ++f) {
    auto it = byName.find(listing.files[f]);
    if (it == byName.end()) {
      problem(run, "压缩包 " + a.name + " 缺少条目：" + QuoteText(listing.files[f]));
      continue;
    }
    entryOf[f] = it->second;
    used[static_cast<size_t>(it->second)] = true;
    ordered = ordered && it->second > last;
    last = it->second;
  }
  for (size_t i = 0; i < a.entries.size(); ++i) {
    if (used[i]) continue;
    problem(run, "压缩包 " + a.name + " 的条目 " + QuoteText(a.entries[i].name) + " 在磁盘上没有对应的文件");
    entryOnly.push_back(static_cast<int64_t>(i));
  }
  if (!ordered) problem(run, "压缩包 " + a.name + " 的条目顺序与文件夹的顺序不同");
  return entryOf;
}

void reportArchive(Run& run, const ArchiveIndex& a) {
  if (!a.exists)
    problem(run, "压缩包缺失：" + a.name);
  else if (!a.usable)
    problem(run, "压缩包 " + a.name + " 损坏：" + ArchiveProblemText(a));
}

void reportListing(Run& run, const FolderListing& l, const std::string& name) {
  if (!l.exists) problem(run, "文件夹缺失：" + name);
  for (const Error& e : l.errors) problem(run, "无法读取 " + name + " 下的内容：" + e.Text());
}

// A file opened for one unit, closed when the unit is done.
struct OpenFile {
  std::string path;
  FileHandle handle;
  ~OpenFile() {
    if (handle.IsOpen()) (void)Close(handle, path);  // read only: nothing to lose
  }
};

// The work on one unit: the file read once, compared with its archive entry
// and, for a workbook or an image, checked as one.
void checkUnit(const Run& run, const Unit& u, const FolderListing& listing, const ArchiveIndex& a, bool excel,
               Worker& w, UnitResult& r) {
  FileHandle& handle = excel ? w.excelZip : w.qrZip;
  const std::string_view name = u.file == NO_FILE ? std::string_view() : listing.files[u.file];
  const bool hasFile = !name.empty();
  // The file is read whole only when it is an image no larger than the
  // largest qrbatch writes; anything else is read in pieces (a workbook as
  // it is parsed, any file as its entry is compared with it).
  OpenFile file;
  FileSide side;
  if (hasFile) {
    file.path = NativePath(run.outDir, name);
    Error e = OpenForRead(file.path, file.handle);
    if (!e) e = FileSize(file.handle, side.size, file.path);
    if (!e && u.image && side.size <= png::MaxQrPngNbytes()) {
      w.file.resize(static_cast<size_t>(side.size));
      e = ReadAt(file.handle, 0, w.file.data(), w.file.size(), file.path);
      side.whole = true;
    }
    if (e) {
      r.problems.push_back("无法读取 " + QuoteText(name) + "：" + e.Text());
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
    if (!o.damage.empty()) {
      r.problems.push_back("压缩包 " + a.name + " 的条目 " + QuoteText(entryName) + " 损坏：" + o.damage);
    } else if (o.differs) {
      r.problems.push_back("压缩包 " + a.name + " 的条目 " + QuoteText(entryName) + " 与磁盘上的文件不同");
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
      r.problems.push_back("表格 " + std::string(name) + " 损坏：" + e.Text());
      return;
    }
    r.book = std::move(book);
  } else if (u.image) {
    const std::string where =
        "图片 " + QuoteText(name) + "（" + rowLabel(static_cast<int64_t>(u.firstRow) - 1, run.opts.taskId) + "）";
    if (!side.whole) {
      r.problems.push_back(where + "不是有效的二维码PNG图片：文件有" + std::to_string(side.size) +
                           "字节，本工具写出的图片最多" + std::to_string(png::MaxQrPngNbytes()) + "字节");
      return;
    }
    // The code is the name between its subfolder and ".png".
    const size_t codeAt = name.find('/', std::string_view(IMAGE_FOLDER).size() + 1) + 1;
    const std::string_view code = name.substr(codeAt, name.size() - codeAt - IMAGE_SUFFIX.size());
    w.text.assign(run.opts.prefix).append(code);
    std::string wrong = CheckImage(w.file, w.text, w.image);
    if (!wrong.empty()) {
      r.problems.push_back(where + wrong);
      return;
    }
    r.readBack = true;
  }
}

// Runs the units on the workers and prints their problems in unit order;
// take(i, result) receives each unit's result in order. Units are run in
// batches, so that results are held for one batch only.
void runUnits(Run& run, const std::vector<Unit>& units, const FolderListing& listing, const ArchiveIndex& a, bool excel,
              std::vector<std::unique_ptr<Worker>>& workers, const char* what,
              const std::function<void(size_t i, UnitResult& r)>& take) {
  constexpr size_t BATCH = size_t(1) << 14;
  std::vector<UnitResult> results;
  for (size_t begin = 0; begin < units.size(); begin += BATCH) {
    const size_t n = std::min(BATCH, units.size() - begin);
    results.assign(n, UnitResult{});
    RunParallel(
        n, run.threads,
        [&](size_t i, int w) {
          checkUnit(run, units[begin + i], listing, a, excel, *workers[static_cast<size_t>(w)], results[i]);
        },
        [&](size_t done) {
          if (!run.showProgress) return;
          char buf[160];
          std::snprintf(buf, sizeof buf, "校验中：%s %zu/%zu，已用 %.1f 秒", what, begin + done, units.size(),
                        static_cast<double>(NowNs() - run.startNs) / 1e9);
          SetStatusLine(buf);
        });
    for (size_t i = 0; i < n; ++i) {
      for (const std::string& p : results[i].problems) problem(run, p);
      take(begin + i, results[i]);
    }
  }
}

// Parses "excel/execl{id}-{n}.xlsx"; n >= 0 without leading zeros.
std::optional<int64_t> workbookNumber(std::string_view file, int64_t taskId) {
  const std::string head = std::string(EXCEL_FOLDER) + "/" + std::string(WORKBOOK_STEM) + std::to_string(taskId) + "-";
  const size_t tail = WORKBOOK_SUFFIX.size();
  if (file.substr(0, head.size()) != head || file.size() < head.size() + 1 + tail) return std::nullopt;
  if (file.substr(file.size() - tail) != WORKBOOK_SUFFIX) return std::nullopt;
  const std::string_view digits = file.substr(head.size(), file.size() - head.size() - tail);
  int64_t n = 0;
  if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || p != digits.data() + digits.size() || n < 0) return std::nullopt;
  return n;
}

}  // namespace

int RunVerify(const std::vector<std::string>& args) {
  Run run;
  VerifyOptions defaults;
  if (auto status = ParseCommandLine(args, "qrbatch-verify", VerifyOptionDefs(run.opts), VerifyOptionDefs(defaults),
                                     VERIFY_USAGE))
    return *status;
  const VerifyOptions& o = run.opts;
  const OptionCheck threadsNotNegative{o.threadCount < 0, "请通过-threadCount设置不小于0的线程数量"};
  OptionCheck needAmount = NeedQrAmount(o);
  needAmount.failed = needAmount.failed && !o.outputsOnly;
  if (FirstCheckFailed({NeedTaskId(o), NeedInput(o), threadsNotNegative, needAmount, NeedImagesPerFolder(o)}))
    return VERIFY_USAGE;
  const int64_t cores = std::max<int64_t>(1, std::thread::hardware_concurrency());
  run.threads = static_cast<int>(std::min(o.threadCount == 0 ? cores : o.threadCount, MAX_THREADS));
  if (o.threadCount > MAX_THREADS)
    PrintLine("校验线程数量最多" + std::to_string(MAX_THREADS) + "个，-threadCount " + std::to_string(o.threadCount) +
              " 按" + std::to_string(MAX_THREADS) + "个运行");
  VerifyLock taskLock;  // shared, held until the check ends; a run holding it means nothing is checked
  if (TakeVerifyLock(o.inputFile, o.taskId, taskLock)) return VERIFY_RUNNING;
  run.outDir = OutputFolderPath(o.inputFile, o.taskId);
  run.startNs = NowNs();
  run.showProgress = StderrIsTerminal();
  const bool images = !o.prefix.empty();

  PrintLine("开始校验任务" + std::to_string(o.taskId) + "：" + run.outDir);
  if (!taskLock.problem.empty()) problem(run, taskLock.problem);
  if (!IsDirectory(run.outDir)) {
    problem(run, (PathExists(run.outDir) ? "任务输出文件夹的位置是一个文件：" : "任务输出文件夹不存在：") + run.outDir);
    PrintClosing(run.problems, run.startNs, o.outputsOnly);
    return VERIFY_PROBLEMS;
  }

  // The source is scanned on its own thread while the outputs are listed and
  // the workbooks read.
  SourceLines source;
  std::thread sourceScan;
  if (!o.outputsOnly) {
    const std::string sourcePath = SourceFolderPath(o.inputFile, o.taskId);
    sourceScan =
        std::thread([&source, sourcePath, amount = o.qrAmount] { source = ReadSourceLines(sourcePath, amount); });
  }

  const ReportProblem report = [&run](const std::string& m) { problem(run, m); };

  // Folders and archives. The image folder's listing and its archive's
  // directory are the largest reads before the checks: they are made side by
  // side with the rest (the problems are reported in this order afterwards).
  FolderListing excel, qrFiles;
  ArchiveIndex excelZip, qrZip;
  RunParallel(
      images ? 4 : 2, run.threads,
      [&](size_t i, int) {
        switch (i) {
          case 0: excel = ListFolder(run.outDir, EXCEL_FOLDER); break;
          case 1:
            excelZip = LoadArchive(run.outDir, ArchiveRelativeName(ArchiveKind::Workbooks, o.taskId, images));
            break;
          case 2: qrZip = LoadArchive(run.outDir, ArchiveRelativeName(ArchiveKind::Images, o.taskId, true)); break;
          case 3: qrFiles = ListFolder(run.outDir, IMAGE_FOLDER); break;
        }
      },
      [](size_t) {});
  const FolderListing zips = ListFolder(run.outDir, ARCHIVE_FOLDER);
  reportListing(run, excel, EXCEL_FOLDER);
  for (const std::string& f : excel.folders) problem(run, "多余的文件夹：" + QuoteText(f));
  reportArchive(run, excelZip);
  if (images) {
    reportListing(run, qrFiles, IMAGE_FOLDER);
    reportArchive(run, qrZip);
  }
  reportListing(run, zips, ARCHIVE_FOLDER);
  if (!images)
    ReportImagesWithoutPrefix(ListFolder(run.outDir, IMAGE_FOLDER),
                              ArchiveRelativeName(ArchiveKind::Images, o.taskId, true), run.outDir, report);
  for (std::string_view f : zips.files)
    if (f != excelZip.name && f != qrZip.name) problem(run, "多余的文件：" + QuoteText(f));

  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < run.threads; ++i) workers.push_back(std::make_unique<Worker>());

  // Workbooks: execl{id}-1.xlsx, -2, ... without a gap (or -0 alone for a
  // run that took no lines), each read once for itself and its entry.
  std::vector<int64_t> entryOnly;
  ReportEntryNameCause(excelZip, report);
  const std::vector<int64_t> excelEntry = matchArchive(run, excel, excelZip, entryOnly);
  RestoreEntryNames(excelZip);
  std::vector<Unit> units;
  int64_t last = 0;
  bool zeroBook = false;
  for (size_t f = 0; f < excel.files.size(); ++f) {
    auto n = workbookNumber(excel.files[f], o.taskId);
    if (n && *n <= MAX_WORKBOOKS) last = std::max(last, *n);
    if (n && *n == 0) zeroBook = true;
  }
  for (size_t f = 0; f < excel.files.size(); ++f) {
    auto n = workbookNumber(excel.files[f], o.taskId);
    Unit u;
    u.file = static_cast<uint32_t>(f);
    u.entry = static_cast<int32_t>(excelEntry[f]);
    if (n && (*n > 0 || last == 0) && *n <= MAX_WORKBOOKS)
      u.workbook = static_cast<int16_t>(*n);
    else
      problem(run, "多余的文件：" + QuoteText(excel.files[f]));
    units.push_back(std::move(u));
  }
  for (int64_t e : entryOnly) units.push_back(entryUnit(e));
  std::vector<bool> present(static_cast<size_t>(last) + 1, false);
  for (const Unit& u : units)
    if (u.workbook >= 0) present[static_cast<size_t>(u.workbook)] = true;
  const bool firstMissing = excel.exists && last == 0 && !zeroBook;
  if (firstMissing) problem(run, "表格缺失：" + WorkbookRelativeName(o.taskId, 1));
  for (int64_t n = 1; n <= last; ++n)
    if (!present[static_cast<size_t>(n)]) problem(run, "表格缺失：" + WorkbookRelativeName(o.taskId, n));
  std::vector<std::optional<xlsx::ReadBook>> books(units.size());
  runUnits(run, units, excel, excelZip, true, workers, "表格",
           [&](size_t i, UnitResult& r) { books[i] = std::move(r.book); });

  // Rows: every row begins with the prefix; every workbook but the last
  // holds exactly a million rows.
  std::vector<const xlsx::ReadBook*> bookOf(static_cast<size_t>(last) + 1, nullptr);
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i].workbook >= 0 && books[i]) bookOf[static_cast<size_t>(units[i].workbook)] = &*books[i];
  int64_t rowsRead = 0, booksRead = 0;
  for (int64_t n = 1; n <= last; ++n) {
    const xlsx::ReadBook* b = bookOf[static_cast<size_t>(n)];
    if (b == nullptr) continue;
    ++booksRead;
    rowsRead += static_cast<int64_t>(b->rows.size());
    if (n < last && static_cast<int64_t>(b->rows.size()) != ROWS_PER_WORKBOOK)
      problem(run, "表格 " + WorkbookRelativeName(o.taskId, n) + " 有" + std::to_string(b->rows.size()) +
                       "行，不是最后一个表格，应有" + std::to_string(ROWS_PER_WORKBOOK) + "行");
  }
  if (last == 0 && bookOf[0] != nullptr) {  // a run that took no lines
    ++booksRead;
    if (!bookOf[0]->rows.empty()) problem(run, "表格 " + WorkbookRelativeName(o.taskId, 0) + " 应当没有行");
  }

  // The rows against the source (scanned meanwhile), and causes that affect
  // many rows, each reported once.
  if (sourceScan.joinable()) sourceScan.join();
  const bool compared = !o.outputsOnly && ReportSource(source, report);
  const RowCompare rowCompare{&source, o.prefix, o.taskId, report};
  const ListingOutcome listing = CheckListing(compared ? &source : nullptr, rowCompare, bookOf, last, firstMissing);
  int64_t uncheckedImages = 0;
  int64_t perFolder = o.fileCount;  // images per subfolder, as laid out

  // Images: row i (from 0) with code c has qr/{i / count + 1}/{c}.png.
  std::vector<Unit> imageUnits;
  int64_t unnamed = 0;
  if (images) {
    std::vector<int64_t> qrEntryOnly;
    ReportEntryNameCause(qrZip, report);
    const std::vector<int64_t> qrEntry = matchArchive(run, qrFiles, qrZip, qrEntryOnly);
    RestoreEntryNames(qrZip);
    qrZip.entries.ShareNames(qrFiles.files);                        // one copy of a million names, not two
    imageUnits.reserve(qrFiles.files.size() + qrEntryOnly.size());  // one per file when nothing is wrong
    const NameIndex fileIndex(qrFiles.files);
    perFolder = ImagesPerFolder(bookOf, last, rowCompare, o.fileCount,
                                [&](const std::string& n) { return fileIndex.Find(n) >= 0; });
    // A code repeated within a subfolder shares its image: the unit of the
    // file counts the row; a missing one is reported once.
    std::vector<int32_t> unitOfFile(qrFiles.files.size(), -1);
    std::unordered_map<std::string, size_t> missing;  // name -> unit, within one subfolder
    std::string name;
    int64_t subfolders = 0;
    for (int64_t n = 1; n <= last; ++n) {
      const xlsx::ReadBook* b = bookOf[static_cast<size_t>(n)];
      if (b == nullptr) continue;
      for (size_t j = 0; j < b->rows.size(); ++j) {
        const int64_t i = FirstRowOfWorkbook(n) + static_cast<int64_t>(j);
        const std::string_view text = b->rows[j] == xlsx::NO_STRING ? std::string_view() : b->strings[b->rows[j]];
        const auto label = [&] { return rowLabel(i, o.taskId); };
        const int64_t sub = SubfolderOfRow(i, perFolder);
        if (StartsSubfolder(i, perFolder)) missing.clear();
        subfolders = std::max(subfolders, sub);
        if (text.compare(0, o.prefix.size(), o.prefix) != 0) {
          if (!listing.noPrefix) problem(run, label() + "不以前缀开头：" + QuoteText(text.substr(0, 200)));
          continue;
        }
        const std::string_view code = text.substr(o.prefix.size());
        if (const std::string why = ImageNameProblem(code); !why.empty()) {
          problem(run, label() + "的编码" + QuoteText(code) + why + "，不能作为图片文件名，没有图片");
          ++unnamed;
          continue;
        }
        if (text.size() > qr::MAX_TEXT_CHARS || qr::ChooseVersion(qr::ChooseMode(text), text.size()) == 0) {
          problem(run, label() + "的编码过长，不能编成二维码，没有图片");
          ++unnamed;
          continue;
        }
        name = ImageRelativeName(sub, code);
        const int64_t f = fileIndex.Find(name);
        if (f < 0 && ImageNameTooLong(code)) {
          problem(run, label() + "的编码（" + std::to_string(code.size()) +
                           "字节）太长，不能作为图片文件名，没有图片（qrbatch 写入时已报告）");
          ++unnamed;
          continue;
        }
        if (f < 0) {
          auto [it, fresh] = missing.emplace(name, imageUnits.size());
          if (fresh) {
            problem(run, "图片缺失：" + QuoteText(name) + "（" + label() + "）");
            imageUnits.push_back(Unit{});  // keeps the count of rows; nothing to read
          }
          ++imageUnits[it->second].rows;
          continue;
        }
        int32_t& unit = unitOfFile[static_cast<size_t>(f)];
        if (unit >= 0) {
          ++imageUnits[static_cast<size_t>(unit)].rows;
          continue;
        }
        unit = static_cast<int32_t>(imageUnits.size());
        Unit& u = imageUnits.emplace_back();
        u.image = true;
        u.firstRow = static_cast<uint64_t>(i) + 1;
        u.rows = 1;
        u.file = static_cast<uint32_t>(f);
        u.entry = static_cast<int32_t>(qrEntry[static_cast<size_t>(f)]);
      }
    }
    // Files and folders that no row accounts for: still compared with the
    // archive.
    for (size_t f = 0; f < qrFiles.files.size(); ++f) {
      if (unitOfFile[f] >= 0) continue;
      if (SubfolderUnchecked(listing, SubfolderOf(qrFiles.files[f]), perFolder))
        ++uncheckedImages;
      else
        problem(run, "多余的文件：" + QuoteText(qrFiles.files[f]));
      Unit u;
      u.file = static_cast<uint32_t>(f);
      u.entry = static_cast<int32_t>(qrEntry[f]);
      imageUnits.push_back(std::move(u));
    }
    for (const std::string& d : qrFiles.folders) {
      const std::string_view sub = std::string_view(d).substr(std::string_view(IMAGE_FOLDER).size() + 1);
      int64_t k = 0;
      auto [p, ec] = std::from_chars(sub.data(), sub.data() + sub.size(), k);
      if (ec != std::errc() || p != sub.data() + sub.size() || sub[0] == '0' || k < 1 || k > subfolders) {
        if (!SubfolderUnchecked(listing, SubfolderOf(d + "/"), perFolder))
          problem(run, "多余的文件夹：" + QuoteText(d));
      }
    }
    for (int64_t e : qrEntryOnly) imageUnits.push_back(entryUnit(e));
  }
  bookOf.clear();
  books.clear();
  int64_t imagesRead = 0, imageRows = 0;
  runUnits(run, imageUnits, qrFiles, qrZip, false, workers, "图片", [&](size_t i, UnitResult& r) {
    if (!r.readBack) return;
    ++imagesRead;
    imageRows += static_cast<int64_t>(imageUnits[i].rows);
  });
  if (run.showProgress) ClearStatusLine();
  const auto booksFound = std::count_if(units.begin(), units.end(), [](const Unit& u) { return u.workbook >= 0; });
  for (const std::string& p :
       CheckRunRecord(run.outDir, {o.taskId, images, rowsRead, booksFound, booksRead == booksFound}))
    problem(run, p);

  const size_t entries = excelZip.entries.size() + qrZip.entries.size();
  PrintLine("表格：" + std::to_string(booksRead) + "个，共" + std::to_string(rowsRead) + "行" +
            (listing.unreadable > 0 ? "；缺失或无法读取的表格：" + std::to_string(listing.unreadable) + "个" : ""));
  if (uncheckedImages > 0)
    PrintLine("没有核对的图片：" + std::to_string(uncheckedImages) + "张（它们的行无法读取或不以前缀开头）");
  if (images) {
    PrintLine("图片：读回正确" + std::to_string(imagesRead) + "张，对应" + std::to_string(imageRows) + "行");
    if (unnamed > 0) PrintLine("没有图片的编码：" + std::to_string(unnamed) + "个");
  }
  PrintLine("压缩包条目：" + std::to_string(entries) + "个");
  PrintClosing(run.problems, run.startNs, o.outputsOnly);
  return run.problems == 0 ? VERIFY_OK : VERIFY_PROBLEMS;
}
