#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

// The run record: what a run of qrbatch says of itself, written at the very
// end of every run that got past its folder setup as
// {input}/Client/task{id}/qrbatch-run.json (beside running.txt, outside the
// folders that are archived). One JSON object, UTF-8; the fields, in this
// order, are those of RunRecord below (README, "The run record").

inline constexpr const char* RUN_RECORD_NAME = "qrbatch-run.json";
// Written under this name first and renamed, so the record is whole or absent.
inline constexpr const char* RUN_RECORD_TEMP_NAME = "qrbatch-run.json.tmp";
// The most a reader takes in: a record holds a few paths and at most 20
// shortfall lines of at most 4 KiB each, far below this.
inline constexpr size_t RUN_RECORD_MAX_BYTES = size_t{1} << 20;

struct RunRecordOptions {
  int64_t taskId = 0;
  std::string input;  // as given with -input
  std::string prefix;
  int64_t qrAmount = 0;
  int64_t threadCount = 0;
  int64_t count = 0;
};

struct RunRecord {
  std::string program = "qrbatch";
  std::string version;  // build_info::VERSION
  std::string commit;   // build_info::COMMIT
  RunRecordOptions options;
  int64_t linesTaken = 0;                    // rows listed in the workbooks
  int64_t imagesWritten = 0;                 // image writes that succeeded (a repeated code counts again)
  int64_t workbooks = 0;                     // listing workbooks saved
  int64_t shortfalls = 0;                    // problems that did not stop the run
  std::vector<std::string> firstShortfalls;  // the first of their console lines, as printed
  int64_t exitStatus = 0;                    // the status the process exits with
  std::string stopError;                     // the line of the failure that stopped the run, as printed; else empty
};

// The record as JSON text (two-space indent, ending in "\n"). Bytes of a text
// field that are not valid UTF-8 are written as U+FFFD.
std::string RunRecordJson(const RunRecord& record);

// Writes the record into outputFolder: RUN_RECORD_TEMP_NAME first, then
// renamed to RUN_RECORD_NAME (replacing an older one). On failure the
// temporary file is removed and the platform's error returned.
Error WriteRunRecord(const std::string& outputFolder, const RunRecord& record);

// Reads a record from JSON text. Fields this version does not know are
// ignored, and stopError, which records of older versions lack, may be
// missing (read as empty); a text that is not JSON, not an object, not a record of
// "qrbatch", or lacks a field or has one of another type (integers: whole
// numbers within signed 64 bits) fails with an error whose text says what is
// wrong (in Chinese, for the verifier's lines). Never throws.
Error ParseRunRecord(std::string_view json, RunRecord& out);
