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
#include "formats/xlsx/xlsx_reader.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"
#include "layout/task_layout.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/threads.hpp"
#include "text/quote.hpp"
#include "verifier/archive_index.hpp"
#include "verifier/archive_match.hpp"
#include "verifier/image_check.hpp"
#include "verifier/listing_check.hpp"
#include "verifier/name_index.hpp"
#include "verifier/options.hpp"
#include "verifier/output_causes.hpp"
#include "verifier/parallel.hpp"
#include "verifier/row_image.hpp"
#include "verifier/run_record_check.hpp"
#include "verifier/source_check.hpp"
#include "verifier/summary.hpp"
#include "verifier/task_files.hpp"
#include "verifier/task_lock.hpp"
#include "verifier/unit_check.hpp"
#include "verifier/unlistable_rows.hpp"
#include "verifier/workbook_numbers.hpp"

namespace {

// Checking threads at the most: more only contend for the disk.
constexpr int64_t MAX_THREADS = 256;
// A row that does not begin with the prefix is shown up to this many bytes.
constexpr size_t SHOWN_ROW_BYTES = 200;

void reportArchive(VerifyRun& run, const ArchiveIndex& a) {
  if (!a.exists)
    Problem(run, "压缩包缺失：" + a.name);
  else if (!a.usable)
    Problem(run, "压缩包 " + a.name + " 损坏：" + ArchiveProblemText(a));
}

void reportListing(VerifyRun& run, const FolderListing& l, const std::string& name) {
  if (!l.exists) Problem(run, "文件夹缺失：" + name);
  for (const Error& e : l.errors) Problem(run, "无法读取 " + name + " 下的内容：" + e.Text());
}

// Options: parsed and checked; the number of checking threads. Returns the
// exit status when the program ends here.
std::optional<int> takeOptions(const std::vector<std::string>& args, VerifyRun& run) {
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
  run.threads = static_cast<int>(std::min(o.threadCount == 0 ? ProcessorCores() : o.threadCount, MAX_THREADS));
  if (o.threadCount > MAX_THREADS)
    PrintLine("校验线程数量最多" + std::to_string(MAX_THREADS) + "个，-threadCount " + std::to_string(o.threadCount) +
              " 按" + std::to_string(MAX_THREADS) + "个运行");
  return std::nullopt;
}

// What the output folder holds.
struct Outputs {
  FolderListing excel, qrFiles;
  ArchiveIndex excelZip, qrZip;
};

// Listings: the folders and the archives' directories. The image folder's
// listing and its archive's directory are the largest reads before the
// checks: they are made side by side with the rest (the problems are
// reported in this order afterwards).
void listOutputs(VerifyRun& run, bool images, const ReportProblem& report, Outputs& out) {
  const int64_t id = run.opts.taskId;
  RunParallel(
      images ? 4 : 2, run.threads,
      [&](size_t i, int) {
        switch (i) {
          case 0: out.excel = ListFolder(run.outDir, EXCEL_FOLDER); break;
          case 1:
            out.excelZip = LoadArchive(run.outDir, ArchiveRelativeName(ArchiveKind::Workbooks, id, images));
            break;
          case 2: out.qrZip = LoadArchive(run.outDir, ArchiveRelativeName(ArchiveKind::Images, id, true)); break;
          case 3: out.qrFiles = ListFolder(run.outDir, IMAGE_FOLDER); break;
        }
      },
      [](size_t) {});
  // One copy of a million names, not two, from here on.
  if (images) out.qrZip.entries.ShareNames(out.qrFiles.files);
  const FolderListing zips = ListFolder(run.outDir, ARCHIVE_FOLDER);
  reportListing(run, out.excel, EXCEL_FOLDER);
  for (const std::string& f : out.excel.folders) Problem(run, "多余的文件夹：" + QuoteText(f));
  reportArchive(run, out.excelZip);
  if (images) {
    reportListing(run, out.qrFiles, IMAGE_FOLDER);
    reportArchive(run, out.qrZip);
  }
  reportListing(run, zips, ARCHIVE_FOLDER);
  if (!images)
    ReportImagesWithoutPrefix(ListFolder(run.outDir, IMAGE_FOLDER), ArchiveRelativeName(ArchiveKind::Images, id, true),
                              run.outDir, report);
  for (std::string_view f : zips.files)
    if (f != out.excelZip.name && f != out.qrZip.name) Problem(run, "多余的文件：" + QuoteText(f));
}

// The workbooks as read.
struct Workbooks {
  std::vector<Unit> units;  // one per file of the workbook folder, then one per entry without a file
  std::vector<std::optional<xlsx::ReadBook>> books;  // by unit
  std::vector<const xlsx::ReadBook*> bookOf;         // by workbook number, 0 to last
  int64_t last = 0;
  bool firstMissing = false;  // no workbook 1 (nor 0) where there should be: reported
  int64_t rowsRead = 0, booksRead = 0;
};

// Workbooks: execl{id}-1.xlsx, -2, ... without a gap (or -0 alone for a run
// that took no lines), each read once for itself and its entry; every
// workbook but the last holds exactly ROWS_PER_WORKBOOK rows.
void checkWorkbooks(VerifyRun& run, Outputs& out, std::vector<std::unique_ptr<Worker>>& workers,
                    const ReportProblem& report, Workbooks& w) {
  const int64_t id = run.opts.taskId;
  ReportEntryNameCause(out.excelZip, report);
  const ArchiveMatch match =
      MatchArchive(out.excel.files, out.excelZip.entries, out.excelZip.usable, out.excelZip.name, report);
  RestoreEntryNames(out.excelZip);
  const WorkbookNumbering numbering = NumberWorkbooks(out.excel.files, id);
  w.last = numbering.last;
  for (size_t f = 0; f < out.excel.files.size(); ++f) {
    Unit u;
    u.file = static_cast<uint32_t>(f);
    u.entry = static_cast<int32_t>(match.entryOf[f]);
    u.workbook = numbering.numberOf[f];
    if (u.workbook < 0) Problem(run, "多余的文件：" + QuoteText(out.excel.files[f]));
    w.units.push_back(std::move(u));
  }
  for (int64_t e : match.entryOnly) w.units.push_back(EntryUnit(e));
  std::vector<bool> present(static_cast<size_t>(w.last) + 1, false);
  for (const Unit& u : w.units)
    if (u.workbook >= 0) present[static_cast<size_t>(u.workbook)] = true;
  w.firstMissing = out.excel.exists && w.last == 0 && !numbering.zeroBook;
  if (w.firstMissing) Problem(run, "表格缺失：" + WorkbookRelativeName(id, 1));
  for (int64_t n = 1; n <= w.last; ++n)
    if (!present[static_cast<size_t>(n)]) Problem(run, "表格缺失：" + WorkbookRelativeName(id, n));
  w.books.resize(w.units.size());
  RunUnits(run, w.units, out.excel, out.excelZip, true, workers, "表格",
           [&](size_t i, UnitResult& r) { w.books[i] = std::move(r.book); });

  w.bookOf.assign(static_cast<size_t>(w.last) + 1, nullptr);
  for (size_t i = 0; i < w.units.size(); ++i)
    if (w.units[i].workbook >= 0 && w.books[i]) w.bookOf[static_cast<size_t>(w.units[i].workbook)] = &*w.books[i];
  for (int64_t n = 1; n <= w.last; ++n) {
    const xlsx::ReadBook* b = w.bookOf[static_cast<size_t>(n)];
    if (b == nullptr) continue;
    ++w.booksRead;
    w.rowsRead += static_cast<int64_t>(b->rows.size());
    if (n < w.last && static_cast<int64_t>(b->rows.size()) != ROWS_PER_WORKBOOK)
      Problem(run, "表格 " + WorkbookRelativeName(id, n) + " 有" + std::to_string(b->rows.size()) +
                       "行，不是最后一个表格，应有" + std::to_string(ROWS_PER_WORKBOOK) + "行");
  }
  if (w.last == 0 && w.bookOf[0] != nullptr) {  // a run that took no lines
    ++w.booksRead;
    if (!w.bookOf[0]->rows.empty()) Problem(run, "表格 " + WorkbookRelativeName(id, 0) + " 应当没有行");
  }
}

// The images the rows call for.
struct Images {
  std::vector<Unit> units;
  int64_t unnamed = 0;                     // rows whose code has no image
  int64_t unchecked = 0;                   // files in subfolders of rows not checked
  int64_t readBack = 0, rowsReadBack = 0;  // images read back right, and the rows they show
  // By first row: images whose names do not give their texts (VerifyRun::imageTexts).
  std::unordered_map<uint64_t, std::string> textOf;
};

// Rows to images: row i (from 0) with code c has qr/{i / count + 1}/{c}.png.
// A code repeated within a subfolder shares its image: the unit of the file
// counts the row; a missing one is reported once. Then the files and
// folders that no row accounts for (still compared with the archive).
void imagesOfRows(VerifyRun& run, Outputs& out, const Workbooks& w, const ListingOutcome& listing, ImageTexts texts,
                  ImageFiles& imageFiles, const RowCompare& rowCompare, const ReportProblem& report, Images& im) {
  const VerifyOptions& o = run.opts;
  ReportEntryNameCause(out.qrZip, report);
  const ArchiveMatch match =
      MatchArchive(out.qrFiles.files, out.qrZip.entries, out.qrZip.usable, out.qrZip.name, report);
  RestoreEntryNames(out.qrZip);
  im.units.reserve(out.qrFiles.files.size() + match.entryOnly.size());  // one per file when nothing is wrong
  // Rows whose -prefix is another than the run's are not checked (said once).
  const int64_t lastRow = listing.noPrefix ? 0 : w.last;
  const int64_t perFolder = listing.noPrefix
                                ? o.fileCount
                                : ImagesPerFolder(w.bookOf, w.last, rowCompare, o.fileCount,
                                                  [&](const std::string& n) { return imageFiles.Exists(n); });
  std::vector<int32_t> unitOfFile(out.qrFiles.files.size(), -1);
  std::unordered_map<std::string, size_t> missing;  // name -> unit, within one subfolder
  int64_t subfolders = 0;
  std::string made;  // a row's image text that the row does not list as it is
  for (int64_t n = 1; n <= lastRow; ++n) {
    const xlsx::ReadBook* b = w.bookOf[static_cast<size_t>(n)];
    if (b == nullptr) continue;
    for (size_t j = 0; j < b->rows.size(); ++j) {
      const int64_t i = FirstRowOfWorkbook(n) + static_cast<int64_t>(j);
      const auto label = [&] { return RowLabel(i, o.taskId); };
      if (StartsSubfolder(i, perFolder)) missing.clear();
      subfolders = std::max(subfolders, SubfolderOfRow(i, perFolder));
      const std::string_view text = ImageTextOfRow(texts, static_cast<size_t>(i), RowText(*b, j), made);
      const RowImage image = ImageOfRow(text, o.prefix, i, perFolder);
      switch (image.kind) {
        case RowImageKind::NoPrefix:
          if (!listing.noPrefix)
            Problem(run, label() + "不以前缀开头：" + QuoteText(RowText(*b, j).substr(0, SHOWN_ROW_BYTES)));
          continue;
        case RowImageKind::CannotName:
          Problem(run, label() + "的编码" + QuoteText(image.code) + image.why + "，不能作为图片文件名，没有图片");
          ++im.unnamed;
          continue;
        case RowImageKind::TooLongForQr:
          Problem(run, label() + "的编码过长，不能编成二维码，没有图片");
          ++im.unnamed;
          continue;
        case RowImageKind::Image: break;
      }
      const auto [f, ownText] = imageFiles.Find(image.name, text.data() == made.data(), unitOfFile);
      if (f < 0 && ImageNameTooLong(image.code)) {
        Problem(run, label() + "的编码（" + std::to_string(image.code.size()) +
                         "字节）太长，不能作为图片文件名，没有图片（qrbatch 写入时已报告）");
        ++im.unnamed;
        continue;
      }
      if (f < 0) {
        auto [it, fresh] = missing.emplace(image.name, im.units.size());
        if (fresh) {
          Problem(run, "图片缺失：" + QuoteText(image.name) + "（" + label() + "）");
          im.units.push_back(Unit{});  // keeps the count of rows; nothing to read
        }
        ++im.units[it->second].rows;
        continue;
      }
      int32_t& unit = unitOfFile[static_cast<size_t>(f)];
      if (unit >= 0) {
        ++im.units[static_cast<size_t>(unit)].rows;
        continue;
      }
      unit = static_cast<int32_t>(im.units.size());
      Unit& u = im.units.emplace_back();
      u.image = true;
      u.firstRow = static_cast<uint64_t>(i) + 1;
      u.rows = 1;
      u.file = static_cast<uint32_t>(f);
      u.entry = static_cast<int32_t>(match.entryOf[static_cast<size_t>(f)]);
      if (ownText) im.textOf.emplace(u.firstRow, text);
    }
  }
  for (size_t f = 0; f < out.qrFiles.files.size(); ++f) {
    if (unitOfFile[f] >= 0) continue;
    if (SubfolderUnchecked(listing, SubfolderOf(out.qrFiles.files[f]), perFolder))
      ++im.unchecked;
    else
      Problem(run, "多余的文件：" + QuoteText(out.qrFiles.files[f]));
    Unit u;
    u.file = static_cast<uint32_t>(f);
    u.entry = static_cast<int32_t>(match.entryOf[f]);
    im.units.push_back(std::move(u));
  }
  for (const std::string& d : out.qrFiles.folders) {
    // A subfolder the rows reach, "qr/{k}" itself (not a folder below it).
    const std::string_view sub = std::string_view(d).substr(std::string_view(IMAGE_FOLDER).size() + 1);
    int64_t k = 0;
    auto [p, ec] = std::from_chars(sub.data(), sub.data() + sub.size(), k);
    if (ec != std::errc() || p != sub.data() + sub.size() || sub[0] == '0' || k < 1 || k > subfolders) {
      if (!SubfolderUnchecked(listing, SubfolderOf(d + "/"), perFolder)) Problem(run, "多余的文件夹：" + QuoteText(d));
    }
  }
  for (int64_t e : match.entryOnly) im.units.push_back(EntryUnit(e));
}

// Archives: every image and file of the image folder, and every entry of
// its archive, read once on the workers (an image checked as one, each
// compared with its entry); counts the images read back right.
void readImagesAndEntries(VerifyRun& run, const Outputs& out, std::vector<std::unique_ptr<Worker>>& workers,
                          Images& im) {
  RunUnits(run, im.units, out.qrFiles, out.qrZip, false, workers, "图片", [&](size_t i, UnitResult& r) {
    if (!r.readBack) return;
    ++im.readBack;
    im.rowsReadBack += static_cast<int64_t>(im.units[i].rows);
  });
  if (run.showProgress) ClearStatusLine();
}

// The summary: what was checked, then the closing lines.
void printSummary(const VerifyRun& run, const Outputs& out, const Workbooks& w, const ListingOutcome& listing,
                  const Images& im) {
  const size_t entries = out.excelZip.entries.size() + out.qrZip.entries.size();
  PrintLine("表格：" + std::to_string(w.booksRead) + "个，共" + std::to_string(w.rowsRead) + "行" +
            (listing.unreadable > 0 ? "；缺失或无法读取的表格：" + std::to_string(listing.unreadable) + "个" : ""));
  if (im.unchecked > 0)
    PrintLine("没有核对的图片：" + std::to_string(im.unchecked) + "张（它们的行无法读取或不以前缀开头）");
  if (!run.opts.prefix.empty()) {
    PrintLine("图片：读回正确" + std::to_string(im.readBack) + "张，对应" + std::to_string(im.rowsReadBack) + "行");
    if (im.unnamed > 0) PrintLine("没有图片的编码：" + std::to_string(im.unnamed) + "个");
  }
  PrintLine("压缩包条目：" + std::to_string(entries) + "个");
  PrintClosing(run.problems, run.startNs, run.opts.outputsOnly);
}

}  // namespace

int RunVerify(const std::vector<std::string>& args) {
  VerifyRun run;
  if (std::optional<int> status = takeOptions(args, run)) return *status;
  const VerifyOptions& o = run.opts;
  VerifyLock taskLock;  // shared, held until the check ends; a run holding it means nothing is checked
  if (TakeVerifyLock(o.inputFile, o.taskId, taskLock)) return VERIFY_RUNNING;
  run.outDir = OutputFolderPath(o.inputFile, o.taskId);
  run.startNs = NowNs();
  run.showProgress = StderrIsTerminal();
  const bool images = !o.prefix.empty();

  PrintLine("开始校验任务" + std::to_string(o.taskId) + "：" + ConsoleText(run.outDir));
  if (!taskLock.problem.empty()) Problem(run, taskLock.problem);
  if (!IsDirectory(run.outDir)) {
    Problem(run, (PathExists(run.outDir) ? "任务输出文件夹的位置是一个文件：" : "任务输出文件夹不存在：") + run.outDir);
    PrintClosing(run.problems, run.startNs, o.outputsOnly);
    return VERIFY_PROBLEMS;
  }

  // The source is scanned on its own thread while the outputs are listed and
  // the workbooks read; without a thread to spare, on this one first.
  SourceLines source;
  std::thread sourceScan;
  if (!o.outputsOnly) {
    const std::string sourcePath = SourceFolderPath(o.inputFile, o.taskId);
    const auto scan = [&source, sourcePath, amount = o.qrAmount] { source = ReadSourceLines(sourcePath, amount); };
    if (StartThread(scan, sourceScan)) scan();
  }
  const ReportProblem report = [&run](const std::string& m) { Problem(run, m); };

  Outputs out;
  listOutputs(run, images, report, out);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < run.threads; ++i) workers.push_back(std::make_unique<Worker>());
  Workbooks w;
  checkWorkbooks(run, out, workers, report, w);

  // The rows against the source (scanned meanwhile), and causes that affect
  // many rows, each reported once.
  if (sourceScan.joinable()) sourceScan.join();
  const bool compared = !o.outputsOnly && ReportSource(source, report);
  const uint64_t unlistable = compared ? ReportUnlistableLines(source, report) : 0;
  const RowCompare rowCompare{&source, o.prefix, o.taskId, report};
  ImageFiles imageFiles(out.qrFiles.files);  // indexed when needed: after the source's lines are let go
  const ImageExists exists = [&](const std::string& n) { return imageFiles.Exists(n); };
  const ListingOutcome listing = CheckListing(compared ? &source : nullptr, rowCompare, w.bookOf, w.last,
                                              w.firstMissing, o.fileCount, images ? exists : ImageExists());
  // Compared: its lines go (a million of them), unless rows list some of them otherwise than their images hold them.
  ImageTexts texts = MakeImageTexts(o.prefix, unlistable > 0 && images ? &source : nullptr);
  source = SourceLines{};

  Images im;
  if (images) imagesOfRows(run, out, w, listing, std::move(texts), imageFiles, rowCompare, report, im);
  run.imageTexts = &im.textOf;
  const auto booksFound = std::count_if(w.units.begin(), w.units.end(), [](const Unit& u) { return u.workbook >= 0; });
  w.bookOf.clear();
  w.books.clear();
  readImagesAndEntries(run, out, workers, im);
  for (const std::string& p :
       CheckRunRecord(run.outDir, {o.taskId, images, w.rowsRead, booksFound, w.booksRead == booksFound}))
    Problem(run, p);
  printSummary(run, out, w, listing, im);
  return run.problems == 0 ? VERIFY_OK : VERIFY_PROBLEMS;
}
