#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/task_options.hpp"
#include "layout/run_record.hpp"
#include "verifier/problem.hpp"

// What the verification found on disk, to hold the run record against.
struct RecordFacts {
  int64_t taskId = 0;
  bool images = false;     // checked with a prefix
  int64_t rows = 0;        // rows listed in the workbooks read
  int64_t workbooks = 0;   // workbooks found (execl{id}-{n}.xlsx)
  bool rowsKnown = false;  // every workbook found could be read, so rows is the listing's whole count
};

// The run record qrbatch-run.json of the output folder (see
// layout/run_record.hpp) as read at the start of a verification.
struct LoadedRecord {
  bool read = false;  // read and understood: record holds it
  RunRecord record;
  Problem problem;  // otherwise why: no record (the run did not finish, or an
                    // older qrbatch made it), or one that cannot be read, is
                    // larger than RUN_RECORD_MAX_BYTES or is not a record
};

// Reads the record, at most RUN_RECORD_MAX_BYTES + 1 bytes.
LoadedRecord LoadRunRecord(const std::string& outputDir);

// The record's options against the verification's own, in one problem that
// names each that differs with both values: -prefix; -count when images are
// checked (own prefix not empty); -qrAmount when it is given (not 0).
// Nothing when they agree. The verification goes on with its own.
std::optional<Problem> CompareRecordOptions(const RunRecordOptions& recorded, const TaskOptions& own);

// The problems of the record (for "[error] : " lines): why it was not read;
// a record of another task; one that reports a failure that stopped the run
// (naming its line, and the shortfalls beside it), shortfalls (naming their
// first lines) or a non-zero exit status, in one problem; and counts that
// differ from the facts:
// linesTaken from the rows (when rowsKnown), workbooks from the workbooks
// found, and with a prefix and no shortfalls imagesWritten from linesTaken
// (without a prefix: 0).
std::vector<Problem> CheckRunRecord(const LoadedRecord& loaded, const RecordFacts& facts);
