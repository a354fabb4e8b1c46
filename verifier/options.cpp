/*
 * Builds the verifier's flag table once for both parsing and usage text, so a flag added to it
 * appears in both.
 */
#include "verifier/options.hpp"

std::vector<FlagDef> VerifyOptionDefs(VerifyOptions& o) {
  std::vector<FlagDef> defs =
      TaskOptionDefs(o, OptionsOf::Verifier, "请通过-threadCount设置校验线程数量，0为每个处理器核心一个");
  defs.push_back({"outputsOnly", "只校验输出，不与源文件核对", nullptr, nullptr, &o.outputsOnly});
  defs.push_back(
      {"report", "把校验结果写成JSON报告（写入此文件；- 为标准输出，代替控制台的文字）", nullptr, &o.report});
  return defs;
}

ParseOutcome ParseVerifyOptions(const std::vector<std::string>& args, VerifyOptions& opts) {
  return ParseFlags(args, VerifyOptionDefs(opts));
}

std::string VerifyUsageText(std::string_view programPath) {
  // The table holds pointers into this object, so it has to live until the usage text is built.
  VerifyOptions defaults;
  return FlagUsage(programPath, VerifyOptionDefs(defaults));
}
