#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/flags.hpp"

// The options of qrbatch-verify: those of the run being checked (same names,
// meanings and defaults as qrbatch's) and its own number of threads.
struct VerifyOptions {
  int64_t threadCount = 0;  // 0: one per processor core
  std::string inputFile;
  std::string prefix;
  int64_t fileCount = 10000;
  int64_t taskId = 0;
  int64_t qrAmount = 0;      // required, as for qrbatch, unless outputsOnly
  bool outputsOnly = false;  // check the outputs without the source folder
};

// Parses the arguments after the program's own path (qrbatch's parser).
ParseOutcome ParseVerifyOptions(const std::vector<std::string>& args, VerifyOptions& opts);

std::string VerifyUsageText(std::string_view programPath);
