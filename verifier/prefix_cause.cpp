#include "verifier/prefix_cause.hpp"

#include <optional>

#include "generator/unlistable.hpp"
#include "layout/task_layout.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"
#include "verifier/listing_check.hpp"

namespace {

// The common beginning of the rows is shown up to this many bytes.
constexpr size_t SHOWN_BEGINNING_BYTES = 200;

// The prefix the rows have instead of c.prefix (or the form a workbook lists
// it in), when every row read is its source line behind one other beginning;
// nothing otherwise.
std::optional<std::string> otherPrefix(const SourceLines* src, const RowCompare& c,
                                       const std::vector<const xlsx::ReadBook*>& bookOf, int64_t last) {
  const std::string listed = ListedPrefix(c.prefix);
  std::optional<std::string> head;
  for (int64_t n = 1; n <= last; ++n) {
    const xlsx::ReadBook* b = bookOf[static_cast<size_t>(n)];
    if (b == nullptr) continue;
    for (size_t j = 0; j < b->rows.size(); ++j) {
      const size_t i = static_cast<size_t>(FirstRowOfWorkbook(n)) + j;
      if (i >= src->size()) return std::nullopt;
      const std::string_view row = RowText(*b, j), line = src->line(i);
      if (!head) {
        if (row.size() < line.size() || row.substr(row.size() - line.size()) != line) return std::nullopt;
        head = std::string(row.substr(0, row.size() - line.size()));
        if (*head == c.prefix || *head == listed) return std::nullopt;
      }
      if (row.size() != head->size() + line.size() || row.substr(0, head->size()) != *head ||
          row.substr(head->size()) != line)
        return std::nullopt;
    }
  }
  return head;
}

// The longest beginning that every row read shares, cut back to a whole
// UTF-8 character.
std::string_view commonBeginning(const std::vector<const xlsx::ReadBook*>& bookOf, int64_t last) {
  std::string_view common;
  bool first = true;
  for (int64_t n = 1; n <= last; ++n) {
    const xlsx::ReadBook* b = bookOf[static_cast<size_t>(n)];
    if (b == nullptr) continue;
    for (size_t j = 0; j < b->rows.size(); ++j) {
      const std::string_view row = RowText(*b, j);
      if (first) {
        common = row, first = false;
        continue;
      }
      size_t k = 0;
      while (k < common.size() && k < row.size() && common[k] == row[k]) ++k;
      common = common.substr(0, k);
      if (common.empty()) return common;
    }
  }
  // A character the cut split is dropped whole.
  size_t k = common.size();
  for (size_t back = 1; back <= 3 && back <= k; ++back) {
    const auto c = static_cast<unsigned char>(common[k - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    uint32_t cp = 0;
    if (c >= 0xC0 &&
        Utf8SequenceLength(reinterpret_cast<const unsigned char*>(common.data()) + k - back, back, &cp) == 0)
      k -= back;
    break;
  }
  return common.substr(0, k);
}

// Without the source: the beginning that the images' names show the rows
// made with, when it is not -prefix: the first row's image is not there
// under -prefix, but under the first row without this beginning, every row
// begins with it, and the last row's image is where it puts it too.
std::optional<std::string> imagesShowOtherPrefix(const RowCompare& c, const std::vector<const xlsx::ReadBook*>& bookOf,
                                                 int64_t last, int64_t fileCount, const ImageExists& exists) {
  std::optional<std::string_view> firstRow, lastRow;
  int64_t lastIndex = 0;
  for (int64_t n = 1; n <= last; ++n) {
    const xlsx::ReadBook* b = bookOf[static_cast<size_t>(n)];
    if (b == nullptr || b->rows.empty()) continue;
    if (!firstRow && n == 1) firstRow = RowText(*b, 0);
    lastRow = RowText(*b, b->rows.size() - 1);
    lastIndex = FirstRowOfWorkbook(n) + static_cast<int64_t>(b->rows.size()) - 1;
  }
  if (!firstRow || c.prefix.empty()) return std::nullopt;
  const auto imageOf = [](int64_t folder, std::string_view code) { return ImageRelativeName(folder, code); };
  // The rows begin with -prefix, or with the form a workbook lists it in.
  const size_t strip =
      firstRow->substr(0, c.prefix.size()) == c.prefix ? c.prefix.size() : ListedPrefix(c.prefix).size();
  if (exists(imageOf(1, firstRow->substr(strip)))) return std::nullopt;
  const int64_t lastFolder = SubfolderOfRow(lastIndex, fileCount);
  for (size_t cut = 0; cut <= firstRow->size(); ++cut) {
    if (cut == strip) continue;
    const std::string_view head = firstRow->substr(0, cut);
    if (lastRow->substr(0, cut) != head || !exists(imageOf(1, firstRow->substr(cut))) ||
        !exists(imageOf(lastFolder, lastRow->substr(cut))))
      continue;
    bool all = true;
    for (int64_t n = 1; n <= last && all; ++n) {
      const xlsx::ReadBook* b = bookOf[static_cast<size_t>(n)];
      for (size_t j = 0; b != nullptr && j < b->rows.size() && all; ++j) all = RowText(*b, j).substr(0, cut) == head;
    }
    if (all) return std::string(head);
  }
  return std::nullopt;
}

// What every row is, made with head in front of its source line.
std::string madeWith(const std::string& head) {
  return head.empty() ? "就是源文件的编码，没有前缀" : "都是源文件的编码前面加上" + QuoteText(head);
}

// A cause said once for count rows.
Problem causeProblem(ProblemKind kind, int64_t count, std::string message) {
  return Problem{.kind = kind, .count = count, .message = std::move(message)};
}

std::string shownBeginning(std::string_view text) {
  if (text.empty()) return "各行没有共同的开头";
  return "各行共同的开头是" + QuoteText(text.substr(0, SHOWN_BEGINNING_BYTES)) +
         (text.size() > SHOWN_BEGINNING_BYTES ? "…" : "");
}

}  // namespace

std::string ListedPrefix(std::string_view prefix) { return ExpectedCellText(prefix, ""); }

PrefixCause CheckPrefix(const SourceLines* src, const RowCompare& c, const std::vector<const xlsx::ReadBook*>& bookOf,
                        int64_t last, int64_t rows, int64_t rowsWithoutPrefix, int64_t fileCount,
                        const ImageExists& exists) {
  if (rows == 0) {
    // Nothing listed to compare; a prefix qrbatch could not list is still
    // said when the source has lines for it.
    if (src != nullptr && src->size() > 0 && PrefixUnlistable(c.prefix))
      c.report(causeProblem(ProblemKind::PrefixUnlistable, static_cast<int64_t>(src->size()),
                            UnlistablePrefixMessage(c.prefix, src->size())));
    return PrefixCause::Matches;
  }
  const std::optional<std::string> head = src != nullptr ? otherPrefix(src, c, bookOf, last) : std::nullopt;
  if (!c.prefix.empty() && rowsWithoutPrefix == rows) {
    const std::string actual = head ? "各行" + madeWith(*head) : shownBeginning(commonBeginning(bookOf, last));
    c.report(causeProblem(ProblemKind::PrefixNotFound, rows,
                          "没有一行以前缀" + QuoteText(c.prefix) + "开头（共" + std::to_string(rows) + "行）：" +
                              actual + "，-prefix 与生成时不同？这些行和它们的图片都没有核对"));
    return PrefixCause::NoRowBegins;
  }
  if (head) {
    c.report(causeProblem(ProblemKind::PrefixOther, rows,
                          "表格的每一行" + madeWith(*head) + "，不是 -prefix " + QuoteText(c.prefix) +
                              "：-prefix 与生成时不同？这些行（共" + std::to_string(rows) +
                              "行）和它们的图片都没有核对"));
    return PrefixCause::OtherPrefix;
  }
  if (src == nullptr && exists) {
    if (const auto named = imagesShowOtherPrefix(c, bookOf, last, fileCount, exists)) {
      c.report(causeProblem(ProblemKind::PrefixOther, rows,
                            "图片是按各行去掉开头的" + QuoteText(*named) + "命名的，不是去掉 -prefix " +
                                QuoteText(c.prefix) + "：-prefix 与生成时不同？这些行（共" + std::to_string(rows) +
                                "行）和它们的图片都没有核对"));
      return PrefixCause::OtherPrefix;
    }
  }
  if (PrefixUnlistable(c.prefix))
    c.report(
        causeProblem(ProblemKind::PrefixUnlistable, src != nullptr ? static_cast<int64_t>(src->size()) : rows,
                     UnlistablePrefixMessage(c.prefix, src != nullptr ? src->size() : static_cast<uint64_t>(rows))));
  return PrefixCause::Matches;
}
