#include "verifier/listing_check.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "layout/task_layout.hpp"
#include "text/quote.hpp"

ListingOutcome CheckListing(const SourceLines* src, const RowCompare& c, std::vector<const xlsx::ReadBook*>& bookOf,
                            int64_t& last, bool firstReported, int64_t fileCount, const ImageExists& exists) {
  ListingOutcome out;
  // The workbooks the source needs beyond the last one on disk.
  if (src != nullptr) {
    const int64_t lines = static_cast<int64_t>(src->size());
    const int64_t needed = WorkbooksFor(lines);
    for (int64_t n = last + (firstReported ? 2 : 1); n <= needed; ++n)
      c.report(Problem{.kind = ProblemKind::WorkbookMissing,
                       .file = WorkbookRelativeName(c.taskId, n),
                       .message = "表格缺失：" + WorkbookRelativeName(c.taskId, n) + "（源文件还有编码要列在其中）"});
    if (needed > last) {
      last = needed;
      bookOf.resize(static_cast<size_t>(last) + 1, nullptr);
    }
  }
  // Without the source, a missing first workbook is known only as missing:
  // its rows' images are not checked, never called extra.
  if (src == nullptr && firstReported && last == 0) {
    last = 1;
    bookOf.resize(2, nullptr);
  }
  out.unchecked.assign(static_cast<size_t>(last) + 1, false);

  // One cause: -prefix does not match the rows (said once).
  const std::string listed = ListedPrefix(c.prefix);
  const auto begins = [&](std::string_view row) {
    return row.substr(0, c.prefix.size()) == c.prefix || row.substr(0, listed.size()) == listed;
  };
  int64_t rows = 0;
  for (int64_t n = 1; n <= last; ++n) {
    const xlsx::ReadBook* b = bookOf[static_cast<size_t>(n)];
    if (b == nullptr) continue;
    for (size_t j = 0; j < b->rows.size(); ++j) {
      ++rows;
      if (!begins(RowText(*b, j))) ++out.rowsWithoutPrefix;
    }
  }
  out.noPrefix =
      CheckPrefix(src, c, bookOf, last, rows, out.rowsWithoutPrefix, fileCount, exists) != PrefixCause::Matches;

  for (int64_t n = 1; n <= last; ++n) {
    const xlsx::ReadBook* b = bookOf[static_cast<size_t>(n)];
    if (b == nullptr) {
      ++out.unreadable;
      if (src == nullptr) {
        out.unchecked[static_cast<size_t>(n)] = true;
        out.restUnchecked = n == last;
        continue;
      }
      // The rows the source says this workbook holds.
      auto book = std::make_unique<xlsx::ReadBook>();
      const size_t lo = static_cast<size_t>(FirstRowOfWorkbook(n));
      const size_t hi = std::min(static_cast<size_t>(FirstRowOfWorkbook(n + 1)), src->size());
      for (size_t k = lo; k < hi; ++k) {
        book->rows.push_back(static_cast<uint32_t>(book->strings.size()));
        book->strings.push_back(ExpectedCellText(c.prefix, src->line(k)));
      }
      bookOf[static_cast<size_t>(n)] = book.get();
      out.built.push_back(std::move(book));
      continue;
    }
    if (src != nullptr && !out.noPrefix)
      CompareBookRows(c, n, b->rows.size(), [b](size_t j) { return RowText(*b, j); });
  }
  if (src != nullptr) ReportUnlistedTail(c, last);
  if (out.noPrefix) std::fill(out.unchecked.begin(), out.unchecked.end(), true);
  return out;
}

int64_t ImagesPerFolder(const std::vector<const xlsx::ReadBook*>& bookOf, int64_t last, const RowCompare& c,
                        int64_t fileCount, size_t files, const ImageFileOf& fileOf) {
  // Row i (from 0) across the workbooks; empty when there is no such row.
  const auto code = [&](int64_t i) -> std::optional<std::string_view> {
    const int64_t n = WorkbookOfRow(i);
    if (n > last || bookOf[static_cast<size_t>(n)] == nullptr) return std::nullopt;
    const xlsx::ReadBook& b = *bookOf[static_cast<size_t>(n)];
    const size_t j = static_cast<size_t>(RowInWorkbook(i));
    if (j >= b.rows.size()) return std::nullopt;
    const std::string_view text = RowText(b, j);
    if (text.substr(0, c.prefix.size()) != c.prefix) return std::nullopt;
    return text.substr(c.prefix.size());
  };
  const auto imageIn = [&](int64_t folder, std::string_view name) {
    return fileOf(ImageRelativeName(folder, name)) >= 0;
  };
  // The run of rows from the first on whose image is in "qr/1/", and the
  // last of them whose file no earlier row of the run names: a row past it
  // finds its file there only as a repeat of an earlier row's code, which is
  // no sign that it lies in that subfolder (qrbatch writes a code repeated in
  // the next subfolder again there). Every number of images per subfolder
  // from newAt + 1 to run accounts for the files the run finds.
  std::vector<bool> named(files, false);  // a bit per file of the image folder
  int64_t run = 0, newAt = -1;
  for (;; ++run) {
    const auto name = code(run);
    const int64_t f = name ? fileOf(ImageRelativeName(1, *name)) : -1;
    if (f < 0) break;
    if (!named[static_cast<size_t>(f)]) {
      named[static_cast<size_t>(f)] = true;
      newAt = run;
    }
  }
  if (run == 0) return fileCount;
  // A row further on (the last or the one before it), found in few steps
  // from row `from`, which exists.
  const auto laterRow = [&](int64_t from) {
    int64_t rows = from + 1;
    while (code(rows)) rows = rows * 2;  // grows past the end in few steps
    int64_t lo = from + 1, hi = rows;    // code(lo - 1) exists, code(hi) does not
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (code(mid) ? lo : hi) = mid;
    }
    return lo - 1;
  };
  int64_t lastRow = -1;  // found when first needed
  const bool countFits = fileCount > newAt && fileCount <= run;
  for (int64_t per = newAt + 1; per <= run; ++per) {
    // -count accounts for the first subfolder: it stands, unless a smaller
    // number accounts for the next one better (below).
    if (per == fileCount) return fileCount;
    // The next row's image is in "qr/2/" and a later row's where per puts it.
    const auto next = code(per);
    if (!next || !imageIn(2, *next)) continue;
    if (lastRow < 0) lastRow = code(run) ? laterRow(run) : run - 1;
    if (lastRow > per && !imageIn(lastRow / per + 1, *code(lastRow))) continue;
    // Under -count the next row, a repeat, lies in the first subfolder: its
    // file in "qr/2/" favours per only when no row of the second subfolder
    // under -count has its code.
    if (countFits) {
      bool repeatedThere = false;
      for (int64_t i = fileCount; i - fileCount < fileCount && !repeatedThere; ++i) {
        const auto other = code(i);
        repeatedThere = other && *other == *next;
      }
      if (repeatedThere) continue;
    }
    c.report(Problem{.kind = ProblemKind::ImagesOtherCount,
                     .message = "图片按每个文件夹" + std::to_string(per) + "张存放，不是 -count " +
                                std::to_string(fileCount) + "：-count 与生成时不同？图片按实际的存放方式核对"});
    return per;
  }
  return fileCount;
}

// Subfolder numbers of more than 18 digits are not taken as a task's (such a
// folder is extra whatever else is missing), as the verifier always has.
constexpr int64_t MAX_SUBFOLDER = 999'999'999'999'999'999;

bool SubfolderUnchecked(const ListingOutcome& l, std::optional<int64_t> subfolder, int64_t fileCount) {
  if (!subfolder || *subfolder < 1 || *subfolder > MAX_SUBFOLDER || fileCount < 1) return false;
  // Rows past 64 bits lie past every workbook there is.
  if (*subfolder > INT64_MAX / fileCount) return l.restUnchecked;
  const int64_t firstBook = WorkbookOfRow((*subfolder - 1) * fileCount);
  const int64_t lastBook = WorkbookOfRow(*subfolder * fileCount - 1);
  for (int64_t n = firstBook; n <= lastBook; ++n) {
    if (n >= static_cast<int64_t>(l.unchecked.size())) return l.restUnchecked;
    if (l.unchecked[static_cast<size_t>(n)]) return true;
  }
  return false;
}
