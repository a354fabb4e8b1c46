#pragma once

#include <string>
#include <vector>

// Exit statuses of qrbatch-verify.
inline constexpr int VERIFY_OK = 0;        // everything checked, nothing wrong
inline constexpr int VERIFY_PROBLEMS = 1;  // something is wrong or missing
inline constexpr int VERIFY_USAGE = 2;     // option error or help request
inline constexpr int VERIFY_RUNNING = 3;   // a run of qrbatch holds the task: nothing was checked

// The whole check of a finished task's output folder, with its console
// lines; changes nothing on disk. args[0] is the program's path. Returns the
// exit status.
int RunVerify(const std::vector<std::string>& args);
