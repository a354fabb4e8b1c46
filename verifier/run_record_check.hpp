#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the verification found on disk, to hold the run record against.
struct RecordFacts {
  int64_t taskId = 0;
  bool images = false;     // checked with a prefix
  int64_t rows = 0;        // rows listed in the workbooks read
  int64_t workbooks = 0;   // workbooks found (execl{id}-{n}.xlsx)
  bool rowsKnown = false;  // every workbook found could be read, so rows is the listing's whole count
};

// Checks the run record qrbatch-run.json in the output folder (see
// layout/run_record.hpp) and returns the text of each problem (for
// "[error] : " lines): no record (the run did not finish, or an
// older qrbatch made it); a record that cannot be read, is larger than
// RUN_RECORD_MAX_BYTES or is not a record; a record of another task; one
// that reports a failure that stopped the run (naming its line, and the
// shortfalls beside it), shortfalls (naming their first lines) or a non-zero
// exit status, in one problem; and counts that differ from the facts: linesTaken from the rows
// (when rowsKnown), workbooks from the workbooks found, and with a prefix
// and no shortfalls imagesWritten from linesTaken (without a prefix: 0).
// Reads at most RUN_RECORD_MAX_BYTES + 1 bytes.
std::vector<std::string> CheckRunRecord(const std::string& outputDir, const RecordFacts& facts);
