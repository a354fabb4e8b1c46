/*
 * Builds one flag table bound to an Options object, so parsing and the usage text work from the
 * same definitions.
 */
#include "frontend/options.hpp"

std::vector<FlagDef> OptionDefs(Options& opts) {
  return TaskOptionDefs(opts, OptionsOf::Generator, "请通过-threadCount设置最大线程数量");
}

ParseOutcome ParseOptions(const std::vector<std::string>& args, Options& opts) {
  return ParseFlags(args, OptionDefs(opts));
}

std::string UsageText(std::string_view programPath) {
  Options defaults;
  return FlagUsage(programPath, OptionDefs(defaults));
}
