/*
 * Applies one test, CellCarries, to lines and prefixes alike and words the problem texts from the
 * outcome.
 */
#include "generator/unlistable.hpp"

#include "formats/xlsx/cell_text.hpp"
#include "text/quote.hpp"

namespace {

// What the bytes are, in both texts.
constexpr std::string_view WHICH_BYTES =
    "含有表格无法容纳的字节（不是UTF-8的字节或控制字符），表格中这些字节替换成了U+FFFD，";

}  // namespace

void TallyLine(UnlistableTally& tally, uint64_t lineNumber, std::string_view line) {
  if (xlsx::CellCarries(line)) return;
  // The old count of zero marks the first hit, so lines must come in ascending order: after hits
  // at 7 and 9, lines is 2 and firstLine still 7.
  if (tally.lines++ == 0) tally.firstLine = lineNumber;
}

bool PrefixUnlistable(std::string_view prefix) { return !xlsx::CellCarries(prefix); }

std::string UnlistableLinesMessage(std::string_view file, const UnlistableTally& tally) {
  return "源文件 " + QuoteText(file) + " 有" + std::to_string(tally.lines) + "行" + std::string(WHICH_BYTES) +
         "列出的不是原编码（第一行是第" + std::to_string(tally.firstLine) + "行）";
}

std::string UnlistablePrefixMessage(std::string_view prefix, uint64_t rows) {
  return "前缀 " + QuoteText(prefix) + " " + std::string(WHICH_BYTES) + "全部" + std::to_string(rows) +
         "行列出的都不是原编码";
}
