#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

// The scan of a task's source folder, shared by qrbatch (which takes the
// lines) and qrbatch-verify (which compares them with the listing), so that
// both read exactly the same lines:
// - the folder is walked depth-first in byte order of the names, without
//   following links; every entry whose name ends in "txt" and that is not a
//   folder (nor a link to one) is read line by line (generator/line_reader);
// - lines are taken in that order until `amount` are taken (a negative or
//   zero amount stops after the first line); after that no file is opened
//   and nothing more is reported;
// - a line over MAX_LINE_BYTES or a read error ends its file; the walk goes on;
// - a file that cannot be opened ends the whole scan, and so does one that is
//   not a regular file (a FIFO, a device: opened without waiting, never read,
//   since a FIFO's writer could keep the scan waiting for ever);
// - a source folder that is not a folder (a file, a link to nothing) has no
//   lines: it is reported, not read as an empty task.

enum class SourceProblemKind {
  PathUnreadable,  // the walk could not examine an entry: skipped
  FolderUnlisted,  // a folder could not be listed: its contents skipped
  CannotOpen,      // a text file could not be opened (or is no regular file): the scan ends here
  RootNotAFolder,  // the source folder itself is not a folder (nor a link to one): nothing is read
  LineTooLong,     // line `line` of `path` is too long: the rest of the file is not read
  ReadError,       // `path` could not be read beyond line `line` - 1
};

struct SourceProblem {
  SourceProblemKind kind;
  std::string path;   // the source file or folder (for PathUnreadable: as walked)
  uint64_t line = 0;  // LineTooLong, ReadError: the 1-based line number
  Error err;          // the platform's error, when there is one
};

struct SourceScanCalls {
  // A text file is opened; its lines follow (numbered from 1).
  std::function<void(const std::string& path)> file;
  // One line taken. An error ends the scan (ScanSource returns it).
  std::function<Error(std::string_view line)> line;
  // Something the scan could not read.
  std::function<void(const SourceProblem& problem)> problem;
};

// Scans sourcePath. Returns the error that ended the scan early: a file that
// could not be opened, or an error returned by calls.line.
Error ScanSource(const std::string& sourcePath, int64_t amount, const SourceScanCalls& calls);
