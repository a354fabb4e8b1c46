#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.hpp"

// What both programs do with their command line before their own work, and
// the shape of their main.

// Parses args (args[0] the program's path; program's name stands in for an
// empty list) with the option table defs, whose variables receive the
// values; defaults is the same table over default values, for the usage text.
// On "-help" writes the usage text to standard error, on a failure the
// complaint and the usage text, and returns usageStatus; on "-version" prints
// VersionLine(program) and returns 0. Returns nothing when the program goes
// on.
std::optional<int> ParseCommandLine(const std::vector<std::string>& args, std::string_view program,
                                    const std::vector<FlagDef>& defs, const std::vector<FlagDef>& defaults,
                                    int usageStatus);

// The whole of a program's main: sets the console up, runs run on the
// arguments (as UTF-8), restores the console, flushes and ends the process
// with run's status. Threads still running (qrbatch's heartbeat, workers)
// end with the process: no static destructors run under their feet.
[[noreturn]] void RunProgram(int argc, char** argv, int (*run)(const std::vector<std::string>& args));
