#include "verifier/verify_run.hpp"

#include <algorithm>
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
#include "platform/memory.hpp"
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
#include "verifier/report.hpp"
#include "verifier/row_image.hpp"
#include "verifier/run_record_check.hpp"
#include "verifier/source_check.hpp"
#include "verifier/summary.hpp"
#include "verifier/task_files.hpp"
#include "verifier/task_lock.hpp"
#include "verifier/unit_check.hpp"
#include "verifier/unlistable_rows.hpp"
#include "verifier/verify_frame.hpp"
#include "verifier/workbook_numbers.hpp"

namespace {

// A row that does not begin with the prefix is shown up to this many bytes.
constexpr size_t SHOWN_ROW_BYTES = 200;

// A problem that names a file or folder below the output folder.
void fileProblem(VerifyRun& run, ProblemKind kind, std::string_view file, std::string message) {
  AddProblem(run, Problem{.kind = kind, .file = std::string(file), .message = std::move(message)});
}

void reportArchive(VerifyRun& run, const ArchiveIndex& a) {
  if (!a.exists)
    fileProblem(run, ProblemKind::ArchiveMissing, a.name, "压缩包缺失：" + a.name);
  else if (!a.usable)
    fileProblem(run, ProblemKind::ArchiveDamaged, a.name, "压缩包 " + a.name + " 损坏：" + ArchiveProblemText(a));
}

void reportListing(VerifyRun& run, const FolderListing& l, const std::string& name) {
  if (!l.exists) fileProblem(run, ProblemKind::FolderMissing, name, "文件夹缺失：" + name);
  for (const Error& e : l.errors)
    fileProblem(run, ProblemKind::FolderUnreadable, name, "无法读取 " + name + " 下的内容：" + e.Text());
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
  for (const std::string& f : out.excel.folders)
    fileProblem(run, ProblemKind::ExtraFolder, f, "多余的文件夹：" + QuoteText(f));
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
    if (f != out.excelZip.name && f != out.qrZip.name)
      fileProblem(run, ProblemKind::ExtraFile, f, "多余的文件：" + QuoteText(f));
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
    u.entry = static_cast<int32_t>(match.EntryOf(f));
    u.workbook = numbering.numberOf[f];
    if (u.workbook < 0)
      fileProblem(run, ProblemKind::ExtraFile, out.excel.files[f], "多余的文件：" + QuoteText(out.excel.files[f]));
    w.units.push_back(std::move(u));
  }
  for (int64_t e : match.entryOnly) w.units.push_back(EntryUnit(e));
  std::vector<bool> present(static_cast<size_t>(w.last) + 1, false);
  for (const Unit& u : w.units)
    if (u.workbook >= 0) present[static_cast<size_t>(u.workbook)] = true;
  w.firstMissing = out.excel.exists && w.last == 0 && !numbering.zeroBook;
  const auto missingBook = [&](int64_t n) {
    fileProblem(run, ProblemKind::WorkbookMissing, WorkbookRelativeName(id, n),
                "表格缺失：" + WorkbookRelativeName(id, n));
  };
  if (w.firstMissing) missingBook(1);
  for (int64_t n = 1; n <= w.last; ++n)
    if (!present[static_cast<size_t>(n)]) missingBook(n);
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
      fileProblem(run, ProblemKind::WorkbookRowCount, WorkbookRelativeName(id, n),
                  "表格 " + WorkbookRelativeName(id, n) + " 有" + std::to_string(b->rows.size()) +
                      "行，不是最后一个表格，应有" + std::to_string(ROWS_PER_WORKBOOK) + "行");
  }
  if (w.last == 0 && w.bookOf[0] != nullptr) {  // a run that took no lines
    ++w.booksRead;
    if (!w.bookOf[0]->rows.empty())
      fileProblem(run, ProblemKind::WorkbookRowCount, WorkbookRelativeName(id, 0),
                  "表格 " + WorkbookRelativeName(id, 0) + " 应当没有行");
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
                                : ImagesPerFolder(w.bookOf, w.last, rowCompare, o.fileCount, out.qrFiles.files.size(),
                                                  [&](const std::string& n) { return imageFiles.Index().Find(n); });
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
      // A problem of this row; image: the file its image is (or would be) named.
      const auto rowProblem = [&](ProblemKind kind, std::string_view code, std::string image, std::string message) {
        AddProblem(run, Problem{.kind = kind,
                                .row = i + 1,
                                .code = kind == ProblemKind::RowWithoutPrefix ? std::nullopt
                                                                              : std::optional<std::string>(code),
                                .file = image.empty() ? WorkbookRelativeName(o.taskId, n) : std::move(image),
                                .message = std::move(message)});
      };
      if (StartsSubfolder(i, perFolder)) missing.clear();
      subfolders = std::max(subfolders, SubfolderOfRow(i, perFolder));
      const std::string_view text = ImageTextOfRow(texts, static_cast<size_t>(i), RowText(*b, j), made);
      const RowImage image = ImageOfRow(text, o.prefix, i, perFolder);
      switch (image.kind) {
        case RowImageKind::NoPrefix:
          if (!listing.noPrefix)
            rowProblem(ProblemKind::RowWithoutPrefix, {}, {},
                       label() + "不以前缀开头：" + QuoteText(RowText(*b, j).substr(0, SHOWN_ROW_BYTES)));
          continue;
        case RowImageKind::CannotName:
          rowProblem(ProblemKind::CodeCannotNameFile, image.code, {},
                     label() + "的编码" + QuoteText(image.code) + image.why + "，不能作为图片文件名，没有图片");
          ++im.unnamed;
          continue;
        case RowImageKind::TooLongForQr:
          rowProblem(ProblemKind::CodeTooLongForQr, image.code, {}, label() + "的编码过长，不能编成二维码，没有图片");
          ++im.unnamed;
          continue;
        case RowImageKind::Image: break;
      }
      const auto [f, ownText] = imageFiles.Find(image.name, text.data() == made.data(), unitOfFile);
      if (f < 0 && ImageNameTooLong(image.code)) {
        rowProblem(ProblemKind::CodeCannotNameFile, image.code, {},
                   label() + "的编码（" + std::to_string(image.code.size()) +
                       "字节）太长，不能作为图片文件名，没有图片（qrbatch 写入时已报告）");
        ++im.unnamed;
        continue;
      }
      if (f < 0) {
        auto [it, fresh] = missing.emplace(image.name, im.units.size());
        if (fresh) {
          rowProblem(ProblemKind::ImageMissing, image.code, image.name,
                     "图片缺失：" + QuoteText(image.name) + "（" + label() + "）");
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
      u.entry = static_cast<int32_t>(match.EntryOf(static_cast<size_t>(f)));
      if (ownText) im.textOf.emplace(u.firstRow, text);
    }
  }
  for (size_t f = 0; f < out.qrFiles.files.size(); ++f) {
    if (unitOfFile[f] >= 0) continue;
    if (SubfolderUnchecked(listing, ParseImageSubfolderOf(out.qrFiles.files[f]), perFolder))
      ++im.unchecked;
    else
      fileProblem(run, ProblemKind::ExtraFile, out.qrFiles.files[f], "多余的文件：" + QuoteText(out.qrFiles.files[f]));
    Unit u;
    u.file = static_cast<uint32_t>(f);
    u.entry = static_cast<int32_t>(match.EntryOf(f));
    im.units.push_back(std::move(u));
  }
  for (const std::string& d : out.qrFiles.folders) {
    // A subfolder the rows reach, "qr/{k}" itself (not a folder below it).
    const std::optional<int64_t> k = ParseImageSubfolderRelativeName(d);
    if (!k || *k > subfolders) {
      if (!SubfolderUnchecked(listing, ParseImageSubfolderOf(d + "/"), perFolder))
        fileProblem(run, ProblemKind::ExtraFolder, d, "多余的文件夹：" + QuoteText(d));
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

// The counts of the summary.
ReportCounts countsOf(const Outputs& out, const Workbooks& w, const ListingOutcome& listing, const Images& im) {
  ReportCounts c;
  c.workbooks = w.booksRead;
  c.rows = w.rowsRead;
  c.workbooksUnreadable = listing.unreadable;
  c.imagesReadBack = im.readBack;
  c.rowsReadBack = im.rowsReadBack;
  c.imagesNotChecked = im.unchecked;
  c.codesWithoutImage = im.unnamed;
  c.archiveEntries = static_cast<int64_t>(out.excelZip.entries.size() + out.qrZip.entries.size());
  return c;
}

}  // namespace

int RunVerify(const std::vector<std::string>& args) {
  GiveLargeBlocksBack();  // the tables of one phase let go make room for the next
  VerifyRun run;
  ReportWriter reportFile;
  VerifyLock taskLock;  // shared, held until the check ends
  if (std::optional<int> status = StartVerify(args, run, reportFile, taskLock)) return *status;
  const VerifyOptions& o = run.opts;
  const bool images = !o.prefix.empty();
  // The run's record, read first: options other than the run's are said at once.
  const LoadedRecord record = LoadRunRecord(run.outDir);
  if (record.read) {
    if (std::optional<Problem> p = CompareRecordOptions(record.record.options, o)) AddProblem(run, std::move(*p));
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
  const ReportProblem report = [&run](Problem p) { AddProblem(run, std::move(p)); };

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
  for (Problem& p : CheckRunRecord(record, {o.taskId, images, w.rowsRead, booksFound, w.booksRead == booksFound}))
    AddProblem(run, std::move(p));
  ReportEnd end;
  end.counts = countsOf(out, w, listing, im);
  end.sourceCompared = compared;
  end.runRecordCompared = record.read;
  return EndVerify(run, std::move(end), true);
}
