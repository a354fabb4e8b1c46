#pragma once

#include <string>
#include <vector>

// Exit statuses of the tool.
inline constexpr int EXIT_COMPLETE = 0;    // the run completed with nothing missing
inline constexpr int EXIT_INCOMPLETE = 1;  // stopped at a check or failure, or finished with a shortfall
inline constexpr int EXIT_USAGE = 2;       // option error or help request

// The whole run: option parsing, checks, task folders, heartbeat, generation
// and packaging, with their console lines. args[0] is the program's path.
// Returns the exit status.
int RunTool(const std::vector<std::string>& args);
