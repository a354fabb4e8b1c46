#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"
#include "platform/files.hpp"
#include "verifier/options.hpp"
#include "verifier/problem.hpp"

// The verification report (-report FILE, or "-" for standard output): one
// JSON object, UTF-8, for a calling process to act on instead of the console
// lines (README, "The verification report"; schemas/verify-report.schema.json).
// Its members, in this order:
//   "program", "version", "commit"   qrbatch-verify and its build
//   "options"                         the verification's options as given
//   "problems"                        one object per problem, in the console's order
//   "verdict"                         "passed", "failed" or "not checked" (then "why")
//   "counts", "sourceCompared", "runRecordCompared", "exitStatus"
// Each problem is written as it is found, one per line, so a report holds
// no list of them in memory. Bytes of a text that are not valid UTF-8 (a
// file name made of a Latin-1 code, on Linux) are written as U+FFFD; the
// problem's message shows them as \xNN, as the console line does.

struct ReportCounts {
  int64_t workbooks = 0;            // workbooks read
  int64_t rows = 0;                 // their rows
  int64_t workbooksUnreadable = 0;  // missing or unreadable, up to the last one the source needs
  int64_t imagesReadBack = 0;       // images that passed every check
  int64_t rowsReadBack = 0;         // the rows those images show
  int64_t imagesNotChecked = 0;     // in subfolders of rows that could not be read or checked
  int64_t codesWithoutImage = 0;    // codes that cannot name a file or are too long for a QR symbol
  int64_t archiveEntries = 0;       // entries of both archives
  int64_t problems = 0;
};

enum class Verdict { Passed, Failed, NotChecked };

// The end of a report: what the summary says.
struct ReportEnd {
  Verdict verdict = Verdict::Passed;
  std::string whyKind;     // NotChecked: "task-running", "task-folder-missing" or "task-folder-not-a-folder"
  std::string whyMessage;  // NotChecked: the console line that says it
  ReportCounts counts{};
  bool sourceCompared = false;     // the rows were held against the source folder
  bool runRecordCompared = false;  // the run record was read and held against the outputs
  int exitStatus = 0;
};

class ReportWriter {
 public:
  ReportWriter() = default;
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;
  ~ReportWriter();  // a report not finished leaves no file

  // Starts the report for target: "-" is standard output; any other target
  // is a file written as target + ".tmp" and renamed to target at the end,
  // so that it is whole or absent. Writes the members up to "problems".
  Error Open(const std::string& target, const VerifyOptions& options);
  // One problem, in the order found.
  void Add(const Problem& p);
  // The members after "problems"; a file is closed and renamed. On failure
  // the temporary file is removed and the error returned.
  Error Finish(const ReportEnd& end);

 private:
  void write(std::string text);
  Error flush();

  bool toStdout_ = false;
  std::string target_, temp_;
  FileHandle file_;
  std::string buffer_;            // bytes not yet written to the file
  std::string pending_;           // the last line, held until what follows says whether a comma ends it
  bool problemsWritten_ = false;  // pending_ is a problem's line
  Error error_;                   // the first write that failed
};
