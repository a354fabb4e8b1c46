/*
 * Prints the last console lines of a verification. EndVerify calls PrintSummary first, for what
 * was covered, then PrintClosing for the problem count, the elapsed time and the verdict.
 */
#include "verifier/summary.hpp"

#include <cstdio>

#include "cli/numfmt.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"

std::string ElapsedSeconds(int64_t startNs, int64_t endNs) {
  std::string text = FormatElapsed(startNs, endNs);
  if (text.find('e') == std::string::npos) return text;
  char buf[64];
  // Nine decimals keep every nanosecond digit: 50000 ns gives "0.000050000", which the steps below
  // trim to "0.00005".
  std::snprintf(buf, sizeof buf, "%.9f", static_cast<double>(endNs - startNs) / 1e9);
  text = buf;
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  // Whole seconds are left with a bare point: "20.000000000" becomes "20." and then "20". The
  // trimming of zeros stops at the point, so the zero of 20 stays.
  if (text.back() == '.') text.pop_back();
  return text;
}

void PrintClosing(int64_t problems, int64_t startNs, bool outputsOnly) {
  if (outputsOnly) PrintLine("未与源文件核对（-outputsOnly）：只证明了输出文件彼此一致，不能证明没有遗漏编码");
  const std::string count = std::to_string(problems);
  PrintLine({"完成校验工作，发现问题：" + count + "个，耗时：", ElapsedSeconds(startNs, NowNs()), "s"});
  PrintLine(problems == 0 ? "校验通过（发现问题：0个）" : "校验未通过（发现问题：" + count + "个）");
}

void PrintSummary(const ReportCounts& c, bool images) {
  PrintLine(
      "表格：" + std::to_string(c.workbooks) + "个，共" + std::to_string(c.rows) + "行" +
      (c.workbooksUnreadable > 0 ? "；缺失或无法读取的表格：" + std::to_string(c.workbooksUnreadable) + "个" : ""));
  if (c.imagesNotChecked > 0)
    PrintLine("没有核对的图片：" + std::to_string(c.imagesNotChecked) + "张（它们的行无法读取或不以前缀开头）");
  if (images) {
    PrintLine("图片：读回正确" + std::to_string(c.imagesReadBack) + "张，对应" + std::to_string(c.rowsReadBack) + "行");
    if (c.codesWithoutImage > 0) PrintLine("没有图片的编码：" + std::to_string(c.codesWithoutImage) + "个");
  }
  PrintLine("压缩包条目：" + std::to_string(c.archiveEntries) + "个");
}
