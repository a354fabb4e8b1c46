/*
 * Connects a program's main to the option parser and the console: RunProgram wraps the whole run,
 * and ParseCommandLine turns a parse result into either an exit status or leave to go on.
 */
#include "cli/program.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/console.hpp"

std::optional<int> ParseCommandLine(const std::vector<std::string>& args, std::string_view program,
                                    const std::vector<FlagDef>& defs, const std::vector<FlagDef>& defaults,
                                    int usageStatus) {
  const std::string programPath = args.empty() ? std::string(program) : args[0];
  const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
  const ParseOutcome parsed = ParseFlags(rest, defs);
  switch (parsed.status) {
    case ParseStatus::Ok: return std::nullopt;
    case ParseStatus::Help: WriteStderr(FlagUsage(programPath, defaults)); return usageStatus;
    case ParseStatus::Version: PrintLine(VersionLine(program)); return 0;
    // The usage text is built from defaults, not defs, because parsing may already have
    // overwritten the variables behind defs.
    case ParseStatus::Failed: WriteStderr(parsed.message + "\n" + FlagUsage(programPath, defaults)); return usageStatus;
  }
  return usageStatus;
}

void RunProgram(int argc, char** argv, int (*run)(const std::vector<std::string>& args)) {
  InitConsole();
  const int status = run(ProgramArguments(argc, argv));
  RestoreConsole();
  // _Exit does not flush stdio buffers, so output still held there would be lost without this.
  std::fflush(nullptr);
  std::_Exit(status);
}
