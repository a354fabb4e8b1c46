#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

// The run record: what a run of qrbatch says of itself, written at the very
// end of every run that got past its folder setup as RUN_RECORD_FILE in the
// task's output folder (layout/task_layout.hpp; beside running.txt, outside
// the folders that are archived), and read by qrbatch-verify, which holds the
// outputs against it. One JSON object, UTF-8; its fields are those of the
// tables below, in their order (README, "The run record", lists the same).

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

// A field of the record: its name in the JSON object, and whether a record
// must have it (a field added later is missing from older versions' records,
// which read as if it held its empty value).
struct RunRecordField {
  const char* name;
  bool required = true;
};

// The fields of the record, each once, in the order they are written: calls
// fn(field, member) for each. The writer, the reader and the tests go through
// this one list. Record is RunRecord or const RunRecord.
template <typename Record, typename Fn>
void ForEachRunRecordField(Record& r, Fn&& fn) {
  fn(RunRecordField{"program"}, r.program);
  fn(RunRecordField{"version"}, r.version);
  fn(RunRecordField{"commit"}, r.commit);
  fn(RunRecordField{"options"}, r.options);
  fn(RunRecordField{"linesTaken"}, r.linesTaken);
  fn(RunRecordField{"imagesWritten"}, r.imagesWritten);
  fn(RunRecordField{"workbooks"}, r.workbooks);
  fn(RunRecordField{"shortfalls"}, r.shortfalls);
  fn(RunRecordField{"firstShortfalls"}, r.firstShortfalls);
  fn(RunRecordField{"exitStatus"}, r.exitStatus);
  fn(RunRecordField{"stopError", false}, r.stopError);
}

// The fields of "options", likewise (-count is written as "count").
template <typename Options, typename Fn>
void ForEachRunRecordOption(Options& o, Fn&& fn) {
  fn(RunRecordField{"taskId"}, o.taskId);
  fn(RunRecordField{"input"}, o.input);
  fn(RunRecordField{"prefix"}, o.prefix);
  fn(RunRecordField{"qrAmount"}, o.qrAmount);
  fn(RunRecordField{"threadCount"}, o.threadCount);
  fn(RunRecordField{"count"}, o.count);
}

// The record as JSON text (two-space indent, ending in "\n"). Bytes of a text
// field that are not valid UTF-8 are written as U+FFFD.
std::string RunRecordJson(const RunRecord& record);

// Writes the record into outputFolder: RUN_RECORD_TEMP_FILE first, then
// renamed to RUN_RECORD_FILE (replacing an older one), so that the record is
// whole or absent. On failure the temporary file is removed and the
// platform's error returned.
Error WriteRunRecord(const std::string& outputFolder, const RunRecord& record);

// Reads a record from JSON text. Fields this version does not know are
// ignored, and a field that is not required may be missing (read as empty);
// a text that is not JSON, not an object, not a record of "qrbatch", or lacks
// a required field or has one of another type (integers: whole numbers within
// signed 64 bits) fails with an error whose text says what is wrong (in
// Chinese, for the verifier's lines). Never throws.
Error ParseRunRecord(std::string_view json, RunRecord& out);
