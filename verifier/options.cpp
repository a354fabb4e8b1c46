#include "verifier/options.hpp"

namespace {

std::vector<FlagDef> optionDefs(VerifyOptions& o) {
  return {
      {"threadCount", "请通过-threadCount设置校验线程数量，0为每个处理器核心一个", &o.threadCount, nullptr},
      {"input", "请通过-input设置输入文件或者文件夹", nullptr, &o.inputFile},
      {"prefix", "请通过-prefix设置二维码字符串的前缀（与生成时相同）", nullptr, &o.prefix},
      {"count", "请通过-count设置文件夹下最大文件个数（与生成时相同）", &o.fileCount, nullptr},
      {"taskId", "请通过-taskId设置任务Id", &o.taskId, nullptr},
      {"qrAmount", "请通过 -qrAmount 设置生成二维码数量（与生成时相同）", &o.qrAmount, nullptr},
      {"outputsOnly", "只校验输出，不与源文件核对", nullptr, nullptr, &o.outputsOnly},
  };
}

}  // namespace

ParseOutcome ParseVerifyOptions(const std::vector<std::string>& args, VerifyOptions& opts) {
  return ParseFlags(args, optionDefs(opts));
}

std::string VerifyUsageText(std::string_view programPath) {
  VerifyOptions defaults;
  return FlagUsage(programPath, optionDefs(defaults));
}
