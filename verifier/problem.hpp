#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// One problem a verification found: its kind, the items it names and its
// console line. Every problem goes through one sink (verify_run), which
// prints the line and writes the same object into the report, so that the
// two cannot disagree.

// The kinds, each with the stable English identifier the report carries
// (README, "The verification report"; schemas/verify-report.schema.json
// lists the same identifiers).
enum class ProblemKind {
  TaskFolderMissing,
  TaskFolderNotAFolder,
  TaskLockUnreadable,
  FolderMissing,
  FolderUnreadable,
  ExtraFile,
  ExtraFolder,
  FileUnreadable,
  ArchiveMissing,
  ArchiveDamaged,
  ArchiveEntryDamaged,
  ArchiveEntryDiffers,
  ArchiveEntryMissing,
  ArchiveEntryRepeated,
  ArchiveEntryWithoutFile,
  ArchiveEntryOrder,
  ArchiveEntryNamesDotSlash,
  ArchiveEntryNamesBackslash,
  WorkbookMissing,
  WorkbookDamaged,
  WorkbookRowCount,
  RowWithoutPrefix,
  PrefixNotFound,
  PrefixOther,
  PrefixUnlistable,
  ImagesOtherCount,
  ImagesWithoutPrefix,
  CodeCannotNameFile,
  CodeTooLongForQr,
  ImageMissing,
  ImageDamaged,
  SourceFolderMissing,
  SourceFolderNotAFolder,
  SourceUnreadable,
  SourceFolderUnlisted,
  SourceFileUnopenable,
  SourceLineTooLong,
  SourceReadError,
  SourceLinesUnlisted,
  SourceLinesUnlistable,
  RowCut,
  RowsSwapped,
  RowNotFromSource,
  RowDiffers,
  RowsBeyondAmount,
  RunRecordMissing,
  RunRecordUnreadable,
  RunRecordOtherTask,
  RunRecordStopped,
  RunRecordShortfalls,
  RunRecordNotFinished,
  RunRecordCounts,
  RunRecordOptions,
};

// The identifier of a kind ("image-missing"): lower case words joined by "-".
std::string_view ProblemKindName(ProblemKind kind);

// Every kind, in the order above (for the tests that hold the table against
// the schema and the README).
inline constexpr int PROBLEM_KIND_COUNT = static_cast<int>(ProblemKind::RunRecordOptions) + 1;

// Every member has a default, so that a problem names only what applies
// (Problem{.kind = ..., .file = ..., .message = ...}).
struct Problem {
  ProblemKind kind = ProblemKind::ExtraFile;
  int64_t row = 0;                    // the row, from 1 across the workbooks (1,000,001: the first of -2); 0: none
  std::optional<std::string> code{};  // the code: the row without the prefix, or the source line
  std::string file{};                 // relative to the task's output folder ("qr/1/A1.png"); empty: none
  std::string archive{}, entry{};     // an archive entry: the archive ("zip/1qr7.zip") and the entry's name
  std::string sourceFile{};           // relative to the source folder; empty: none
  int64_t sourceLine = 0;             // its line, from 1; 0: the file as a whole
  int64_t count = 0;                  // a cause said once: the rows, files, entries or lines it touches; 0: none
  std::string message{};              // the console line after "[error] : "
};

// Where a problem goes: the verification's sink, or a test's list.
using ReportProblem = std::function<void(Problem)>;
