#include "verifier/summary.hpp"

#include <cstdio>

#include "cli/numfmt.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"

std::string ElapsedSeconds(int64_t startNs, int64_t endNs) {
  std::string text = FormatElapsed(startNs, endNs);
  if (text.find('e') == std::string::npos) return text;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9f", static_cast<double>(endNs - startNs) / 1e9);
  text = buf;
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

void PrintClosing(int64_t problems, int64_t startNs, bool outputsOnly) {
  if (outputsOnly) PrintLine("未与源文件核对（-outputsOnly）：只证明了输出文件彼此一致，不能证明没有遗漏编码");
  const std::string count = std::to_string(problems);
  PrintLine({"完成校验工作，发现问题：" + count + "个，耗时：", ElapsedSeconds(startNs, NowNs()), "s"});
  PrintLine(problems == 0 ? "校验通过（发现问题：0个）" : "校验未通过（发现问题：" + count + "个）");
}
