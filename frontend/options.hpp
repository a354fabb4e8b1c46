#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.hpp"
#include "cli/task_options.hpp"

// qrbatch's options: the task's six (cli/task_options.hpp), -threadCount the
// most image operations in flight.

// -threadCount when it is not given.
inline constexpr int64_t DEFAULT_THREAD_COUNT = 500;

struct Options : TaskOptions {
  Options() { threadCount = DEFAULT_THREAD_COUNT; }
};

// qrbatch's table of options bound to opts.
std::vector<FlagDef> OptionDefs(Options& opts);

// Parses the arguments after the program's own path into opts.
ParseOutcome ParseOptions(const std::vector<std::string>& args, Options& opts);

// The usage text (every line ends in "\n"); programPath is argument zero.
std::string UsageText(std::string_view programPath);
