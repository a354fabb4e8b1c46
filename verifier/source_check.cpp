/*
 * Reads the source folder's lines again and holds the workbooks' rows against them.
 * ReadSourceLines comes first and fills a SourceLines: the bytes of the lines in one string, the
 * end of each, and the files with the index of their first line. ReportSource tells what the scan
 * could not read and whether there is a folder to compare with. CompareBookRows then aligns one
 * workbook's rows with the lines that belong there, and ReportUnlistedTail takes the lines after
 * the last workbook.
 */
#include "verifier/source_check.hpp"

#include <algorithm>

#include "formats/xlsx/xlsx_writer.hpp"
#include "generator/line_reader.hpp"
#include "layout/task_layout.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace {

// The byte after root is dropped as the separator: root "src" and path "src/a.txt" give "a.txt". A
// path that is root itself, or does not begin with it, comes back whole.
std::string relativeName(const std::string& root, const std::string& path) {
  if (path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0) return path.substr(root.size() + 1);
  return path;
}

bool endsWithTxt(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == "txt"; }

// The text files a walk visits after the one at stop (the scan ended there).
std::vector<std::string> filesAfter(const std::string& root, const std::string& stop) {
  std::vector<std::string> out;
  // Set at stop itself, so stop is not in the list. If the walk does not meet stop, past stays
  // false and the list is empty. A link counts when it leads to a file, not when it leads to a
  // folder.
  bool past = false;
  (void)WalkTree(root, [&](const std::string& path, const EntryInfo* info, const Error&) -> Error {
    if (path == stop) {
      past = true;
    } else if (past && info != nullptr && !info->isDir && endsWithTxt(BaseName(path)) &&
               !(info->isLink && IsDirectory(path))) {
      out.push_back(relativeName(root, path));
    }
    return {};
  });
  return out;
}

// The 200 are bytes, not characters; the "…" tells that text was left out.
std::string shown(std::string_view text) { return QuoteText(text.substr(0, 200)) + (text.size() > 200 ? "…" : ""); }

// Cut means that the row holds the line as far as a cell can and the rest was lost. The alignment
// below takes it as agreement; only Differ breaks it.
enum class Match { Equal, Cut, Differ };

// How far ahead the comparison looks for rows and lines that agree again
// after a difference.
constexpr size_t RESYNC_WINDOW = 64;

// Holds references to its caller's arguments, so it must not outlive that call. j counts rows from
// 0 within the workbook, k counts source lines from 0 across all files.
struct Compare {
  const RowCompare& c;
  int64_t book;
  const std::function<std::string_view(size_t)>& rowAt;

  std::string rowLabel(size_t j) const {
    return "表格 " + WorkbookRelativeName(c.taskId, book) + " 第" + std::to_string(j + 1) + "行";
  }

  // A problem of row j, in its workbook.
  Problem rowProblem(ProblemKind kind, size_t j, std::string message) const {
    // Reported row numbers run from 1 across the workbooks, unlike those of rowLabel: if the
    // workbook's first row is 1000, j = 4 gives row 1005 but the label "第5行".
    return Problem{.kind = kind,
                   .row = FirstRowOfWorkbook(book) + static_cast<int64_t>(j) + 1,
                   .file = WorkbookRelativeName(c.taskId, book),
                   .message = std::move(message)};
  }

  Match match(size_t j, size_t k) const {
    const std::string_view row = rowAt(j);
    const std::string_view line = c.src->line(k);
    const std::string& p = c.prefix;
    // Compares the bytes in place, so that rows equal to their line need no string built by
    // ExpectedCellText.
    if (row.size() == p.size() + line.size() && row.substr(0, p.size()) == p && row.substr(p.size()) == line)
      return Match::Equal;
    if (row != ExpectedCellText(p, line)) return Match::Differ;
    const std::string full = p + std::string(line);
    return xlsx::CellLimitBytes(full) < full.size() ? Match::Cut : Match::Equal;
  }
};

// Names source line i (its file and line number) in p.
Problem& atLine(const SourceLines& s, size_t i, Problem& p) {
  auto f = std::upper_bound(s.files.begin(), s.files.end(), static_cast<uint64_t>(i),
                            [](uint64_t v, const SourceLines::File& file) { return v < file.first; });
  if (f == s.files.begin()) {
    p.sourceLine = static_cast<int64_t>(i) + 1;
    return p;
  }
  --f;
  p.sourceFile = f->name;
  p.sourceLine = static_cast<int64_t>(i - f->first) + 1;
  return p;
}

Problem sourceProblem(ProblemKind kind, const SourceProblem& sp, std::string message) {
  return Problem{
      .kind = kind, .sourceFile = sp.path, .sourceLine = static_cast<int64_t>(sp.line), .message = std::move(message)};
}

}  // namespace

std::string_view SourceLines::line(size_t i) const {
  const uint64_t from = i == 0 ? 0 : ends[i - 1];
  return std::string_view(text).substr(from, ends[i] - from);
}

std::string SourceLines::where(size_t i) const {
  auto f = std::upper_bound(files.begin(), files.end(), static_cast<uint64_t>(i),
                            [](uint64_t v, const File& file) { return v < file.first; });
  if (f == files.begin()) return "源文件第" + std::to_string(i + 1) + "行";
  --f;
  return "源文件 " + f->name + " 第" + std::to_string(i - f->first + 1) + "行";
}

SourceLines ReadSourceLines(const std::string& sourcePath, int64_t amount) {
  SourceLines src;
  src.root = sourcePath;
  if (!PathExists(sourcePath)) return src;
  if (!IsDirectory(sourcePath)) {
    src.folder = SourceLines::Folder::NotAFolder;
    return src;
  }
  src.folder = SourceLines::Folder::Found;
  std::string stoppedAt;
  SourceScanCalls calls;
  // The number of lines read so far is the index of the file's first line, so a file must be
  // announced before its lines.
  calls.file = [&](const std::string& path) { src.files.push_back({relativeName(sourcePath, path), src.size()}); };
  calls.line = [&](std::string_view line) -> Error {
    src.text.append(line);
    src.ends.push_back(src.text.size());
    return {};
  };
  calls.problem = [&](const SourceProblem& p) {
    if (p.kind == SourceProblemKind::RootNotAFolder) {  // it changed since the check above
      src.folder = PathExists(sourcePath) ? SourceLines::Folder::NotAFolder : SourceLines::Folder::Missing;
      return;
    }
    // The copy kept for the report names the path relative to the root, while stoppedAt keeps it
    // whole, because filesAfter compares it with the paths of its walk.
    SourceProblem q = p;
    q.path = relativeName(sourcePath, p.path);
    if (p.kind == SourceProblemKind::CannotOpen) stoppedAt = p.path;
    src.problems.push_back(std::move(q));
  };
  (void)ScanSource(sourcePath, amount, calls);
  if (!stoppedAt.empty()) src.notRead = filesAfter(sourcePath, stoppedAt);
  return src;
}

// False means that there is no folder to compare with. Problems met inside the folder are reported
// but leave the result true, so the lines that were read can still be compared.
bool ReportSource(const SourceLines& src, const ReportProblem& report) {
  if (src.folder == SourceLines::Folder::Missing) {
    report(Problem{.kind = ProblemKind::SourceFolderMissing,
                   .message = "源文件夹不存在：" + src.root + "，无法证明任务完整（只校验输出请加 -outputsOnly）"});
    return false;
  }
  if (src.folder == SourceLines::Folder::NotAFolder) {
    report(Problem{
        .kind = ProblemKind::SourceFolderNotAFolder,
        .message = "源文件夹的位置是一个文件：" + src.root + "，无法证明任务完整（只校验输出请加 -outputsOnly）"});
    return false;
  }
  for (const SourceProblem& p : src.problems) {
    switch (p.kind) {
      case SourceProblemKind::PathUnreadable:
        report(sourceProblem(ProblemKind::SourceUnreadable, p,
                             "源路径无法读取，扫描跳过了它，其中的编码没有生成：" + p.err.Text()));
        break;
      case SourceProblemKind::FolderUnlisted:
        report(
            sourceProblem(ProblemKind::SourceFolderUnlisted, p,
                          "源文件夹 " + p.path + " 无法列出，扫描跳过了其内容，其中的编码没有生成：" + p.err.Text()));
        break;
      case SourceProblemKind::CannotOpen: {
        std::string m = "源文件 " + p.path + " 无法打开，扫描在此结束，它和其后的源文件中的编码没有生成";
        // At most five files are named, while count holds them all: 8 unread files give the number
        // 8, five names and "…".
        if (!src.notRead.empty()) {
          m += "（其后未读取的源文件" + std::to_string(src.notRead.size()) + "个：";
          for (size_t i = 0; i < src.notRead.size() && i < 5; ++i) m += (i > 0 ? "、" : "") + src.notRead[i];
          m += src.notRead.size() > 5 ? "…）" : "）";
        }
        Problem problem = sourceProblem(ProblemKind::SourceFileUnopenable, p, m + "：" + p.err.Text());
        problem.count = static_cast<int64_t>(src.notRead.size());
        report(std::move(problem));
        break;
      }
      case SourceProblemKind::RootNotAFolder: break;  // said above, as the folder's state
      case SourceProblemKind::LineTooLong:
        report(sourceProblem(ProblemKind::SourceLineTooLong, p,
                             "源文件 " + p.path + " 第" + std::to_string(p.line) + "行超过" +
                                 std::to_string(MAX_LINE_BYTES) + "字节，不能作为编码，该文件从此行起的编码没有生成"));
        break;
      case SourceProblemKind::ReadError:
        report(sourceProblem(
            ProblemKind::SourceReadError, p,
            "源文件 " + p.path + " 第" + std::to_string(p.line) + "行起无法读取，其后的编码没有生成：" + p.err.Text()));
        break;
    }
  }
  return true;
}

std::string ExpectedCellText(std::string_view prefix, std::string_view line) {
  std::string full(prefix);
  full.append(line);
  // Cut before the replacement below, because match measures the unreplaced text too. One bad byte
  // grows to the three bytes of U+FFFD, so a limit applied afterwards would measure a different
  // text.
  full.resize(xlsx::CellLimitBytes(full));
  std::string out;
  out.reserve(full.size());
  const auto* p = reinterpret_cast<const unsigned char*>(full.data());
  size_t pos = 0;
  while (pos < full.size()) {
    uint32_t cp = 0;
    size_t len = Utf8SequenceLength(p + pos, full.size() - pos, &cp);
    // XML 1.0 allows no character below 0x20 but tab, line feed and carriage return, and neither
    // U+FFFE nor U+FFFF.
    const bool control = len == 1 && cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r';
    if (len == 0 || control || cp == 0xFFFE || cp == 0xFFFF) {
      out.append("\xEF\xBF\xBD");
      // Where no valid sequence begins, len is 0 and one byte is passed over, which keeps the loop
      // moving. Two stray bytes thus give two U+FFFD, while a forbidden character gives one for
      // its whole length.
      pos += len == 0 ? 1 : len;
      continue;
    }
    out.append(full, pos, len);
    pos += len;
  }
  return out;
}

namespace {

// Reports source lines [from, to) as not listed: one line per source file.
void reportUnlisted(const RowCompare& c, size_t from, size_t to) {
  const SourceLines& s = *c.src;
  while (from < to) {
    auto f = std::upper_bound(s.files.begin(), s.files.end(), static_cast<uint64_t>(from),
                              [](uint64_t v, const SourceLines::File& file) { return v < file.first; });
    const size_t fileEnd = f == s.files.end() ? s.size() : static_cast<size_t>(f->first);
    const size_t end = std::min(to, std::max(fileEnd, from + 1));
    Problem p{.kind = ProblemKind::SourceLinesUnlisted};
    atLine(s, from, p);
    if (end - from == 1) {
      p.code = std::string(s.line(from));
      p.message = s.where(from) + "的编码" + shown(s.line(from)) + "没有列入表格";
    } else {
      // Only the number is taken from this text. The search runs from the end because a file name
      // may hold " 第" too, and 4 is the length of " 第" in UTF-8 bytes.
      const std::string last = s.where(end - 1);
      p.count = static_cast<int64_t>(end - from);
      p.message = s.where(from) + "至第" + last.substr(last.rfind(" 第") + 4) + "（共" + std::to_string(end - from) +
                  "行）的编码没有列入表格";
    }
    c.report(std::move(p));
    from = end;
  }
}

}  // namespace

// Moves j over the rows and k over the workbook's share of the source lines. Each round tries
// agreement, then two neighbours swapped, then a gap on either side, and last takes the pair as
// one changed row. Each outcome moves at least one of the two forward, so the loop ends.
void CompareBookRows(const RowCompare& c, int64_t book, size_t rowCount,
                     const std::function<std::string_view(size_t)>& rowAt) {
  const SourceLines& s = *c.src;
  const size_t lo = static_cast<size_t>(FirstRowOfWorkbook(book));
  const size_t hi = std::min(static_cast<size_t>(FirstRowOfWorkbook(book + 1)), s.size());
  const Compare cmp{c, book, rowAt};
  // If the source ends before this workbook begins, k starts at hi, the loop is skipped and the
  // rows are reported at the end.
  size_t j = 0, k = std::min(lo, hi);
  size_t unlistedFrom = k, unlistedTo = k;  // a run of unlisted lines not yet reported
  auto unlisted = [&](size_t line) {
    if (unlistedTo != line) {
      reportUnlisted(c, unlistedFrom, unlistedTo);
      unlistedFrom = line;
    }
    unlistedTo = line + 1;
  };
  while (j < rowCount && k < hi) {
    const Match m = cmp.match(j, k);
    if (m != Match::Differ) {
      if (m == Match::Cut) {
        Problem p = cmp.rowProblem(ProblemKind::RowCut, j,
                                   cmp.rowLabel(j) + "的编码被截断：" + s.where(k) + "的编码超过" +
                                       std::to_string(xlsx::MAX_CELL_CHARS) + "个字符，表格单元格放不下");
        c.report(std::move(atLine(s, k, p)));
      }
      ++j, ++k;
      continue;
    }
    // Tested before the search for a gap, as a swap would otherwise come out as more than one
    // problem.
    if (j + 1 < rowCount && k + 1 < hi && cmp.match(j, k + 1) != Match::Differ &&
        cmp.match(j + 1, k) != Match::Differ) {
      Problem p = cmp.rowProblem(ProblemKind::RowsSwapped, j,
                                 cmp.rowLabel(j) + "和第" + std::to_string(j + 2) + "行互换了位置：应依次为" +
                                     s.where(k) + "和" + s.where(k + 1) + "的编码");
      c.report(std::move(atLine(s, k, p)));
      j += 2, k += 2;
      continue;
    }
    // A few lines left out, or a few rows put in: the nearest place where
    // the two agree again (two in a row, or at an end).
    const auto agree = [&](size_t jj, size_t kk) {
      // A single equal pair could be a code that occurs twice, so the next pair must agree as
      // well.
      return cmp.match(jj, kk) != Match::Differ &&
             (jj + 1 >= rowCount || kk + 1 >= hi || cmp.match(jj + 1, kk + 1) != Match::Differ);
    };
    size_t skipLines = 0, skipRows = 0;
    // The smallest distance wins, and at the same distance lines left out go before rows put in.
    // Rows A C D against lines A B C D differ at C and B; with d = 1, C and D agree, so only B is
    // unlisted.
    for (size_t d = 1; d <= RESYNC_WINDOW && skipLines == 0 && skipRows == 0; ++d) {
      if (k + d < hi && agree(j, k + d))
        skipLines = d;
      else if (j + d < rowCount && agree(j + d, k))
        skipRows = d;
    }
    if (skipLines > 0) {
      for (size_t d = 0; d < skipLines; ++d) unlisted(k + d);
      k += skipLines;
      continue;
    }
    if (skipRows > 0) {
      for (size_t d = 0; d < skipRows; ++d)
        c.report(cmp.rowProblem(ProblemKind::RowNotFromSource, j + d,
                                cmp.rowLabel(j + d) + "不在源文件中：" + shown(rowAt(j + d))));
      j += skipRows;
      continue;
    }
    // Nothing agrees again within the window, so both sides move on by one and the following pairs
    // are compared in step.
    Problem p = cmp.rowProblem(ProblemKind::RowDiffers, j,
                               cmp.rowLabel(j) + "与" + s.where(k) + "不同：表格中是" + shown(rowAt(j)) + "，应为" +
                                   shown(c.prefix + std::string(s.line(k))));
    c.report(std::move(atLine(s, k, p)));
    ++j, ++k;
  }
  // The rows have run out: line k joins a run that ends just before it, or has the earlier run
  // reported first, and then the run is stretched to hi in one step.
  if (k < hi) unlisted(k), unlistedTo = hi;
  reportUnlisted(c, unlistedFrom, unlistedTo);
  // The loop ends when either side runs out, so rows are left here only if no lines were. With 12
  // rows and j = 10, one problem names row 11, says "起共2行" and has count 2.
  if (j < rowCount) {
    const std::string more = rowCount - j == 1 ? "" : "起共" + std::to_string(rowCount - j) + "行";
    Problem p = cmp.rowProblem(ProblemKind::RowsBeyondAmount, j,
                               cmp.rowLabel(j) + more + "不在源文件中（按 -qrAmount 源文件只取" +
                                   std::to_string(s.size()) + "行）：" + shown(rowAt(j)));
    p.count = static_cast<int64_t>(rowCount - j);
    c.report(std::move(p));
  }
}

void ReportUnlistedTail(const RowCompare& c, int64_t lastBook) {
  // CompareBookRows covers the lines within a workbook's own range, so this begins at the first
  // line after lastBook's and names none of them twice.
  const size_t from = static_cast<size_t>(FirstRowOfWorkbook(lastBook + 1));
  if (from < c.src->size()) reportUnlisted(c, from, c.src->size());
}
