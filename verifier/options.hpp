#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.hpp"
#include "cli/task_options.hpp"

// The options of qrbatch-verify: those of the run being checked (same names,
// meanings and defaults as qrbatch's: cli/task_options.hpp), -threadCount its
// own number of threads (0, the default: one per processor core),
// -outputsOnly and -report.
struct VerifyOptions : TaskOptions {
  bool outputsOnly = false;  // check the outputs without the source folder
  std::string report;        // where the JSON report goes: a file, "-" for standard output; empty: none
};

// qrbatch-verify's table of options bound to opts.
std::vector<FlagDef> VerifyOptionDefs(VerifyOptions& opts);

// Parses the arguments after the program's own path.
ParseOutcome ParseVerifyOptions(const std::vector<std::string>& args, VerifyOptions& opts);

std::string VerifyUsageText(std::string_view programPath);
