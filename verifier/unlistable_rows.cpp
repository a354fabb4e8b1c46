/*
 * Deals with source lines and prefixes whose listed text differs from the text in the image.
 * ReportUnlistableLines tallies such lines per source file; MakeImageTexts prepares what
 * ImageTextOfRow needs to get from a row's text back to its image's.
 */
#include "verifier/unlistable_rows.hpp"

#include "formats/xlsx/cell_text.hpp"
#include "generator/unlistable.hpp"
#include "verifier/prefix_cause.hpp"

uint64_t ReportUnlistableLines(const SourceLines& src, const ReportProblem& report) {
  uint64_t all = 0;
  for (size_t f = 0; f < src.files.size(); ++f) {
    const uint64_t first = src.files[f].first;
    // A file's lines end where the next file's begin: firsts 0, 3, 3 with 5 lines give 0 to 2,
    // none, and 3 to 4.
    const uint64_t end = f + 1 < src.files.size() ? src.files[f + 1].first : src.size();
    UnlistableTally tally;
    for (uint64_t i = first; i < end; ++i) TallyLine(tally, i - first + 1, src.line(static_cast<size_t>(i)));
    if (tally.lines == 0) continue;
    all += tally.lines;
    report(Problem{.kind = ProblemKind::SourceLinesUnlistable,
                   .sourceFile = src.files[f].name,
                   .sourceLine = static_cast<int64_t>(tally.firstLine),
                   .count = static_cast<int64_t>(tally.lines),
                   .message = UnlistableLinesMessage(src.files[f].name, tally)});
  }
  return all;
}

ImageTexts MakeImageTexts(std::string_view prefix, SourceLines* src) {
  ImageTexts t;
  t.prefix = prefix;
  t.listedPrefix = ListedPrefix(prefix);
  // Takes the caller's lines away, so they must not be used there afterwards.
  if (src != nullptr) t.src = std::move(*src);
  t.any = t.src.size() > 0 || t.listedPrefix != t.prefix;
  return t;
}

std::string_view ImageTextOfRow(const ImageTexts& t, size_t row, std::string_view rowText, std::string& scratch) {
  if (!t.any) return rowText;
  if (row < t.src.size()) {
    const std::string_view line = t.src.line(row);
    // The row must also match the listed form of this line; a row that shows something else is not
    // given the line's bytes.
    if (!xlsx::CellCarries(line) && rowText == ExpectedCellText(t.prefix, line)) {
      scratch.assign(t.prefix).append(line);
      return scratch;
    }
  }
  if (t.listedPrefix != t.prefix && rowText.substr(0, t.listedPrefix.size()) == t.listedPrefix) {
    // rowText must not lie in scratch, which is overwritten before the rest of the row is read.
    scratch.assign(t.prefix).append(rowText.substr(t.listedPrefix.size()));
    return scratch;
  }
  return rowText;
}
