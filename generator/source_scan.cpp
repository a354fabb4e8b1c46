#include "generator/source_scan.hpp"

#include <utility>

#include "generator/line_reader.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

struct Scan {
  const SourceScanCalls* calls = nullptr;
  int64_t amount = 0;
  int64_t taken = 0;
  bool enough = false;  // the amount is reached
  bool atRoot = true;   // the walk's first entry, the source folder itself, is next
  LineReader reader;
};

bool endsWithTxt(std::string_view name) { return name.size() >= 3 && name.substr(name.size() - 3) == "txt"; }

void report(Scan& s, SourceProblemKind kind, const std::string& path, uint64_t line, const Error& err) {
  s.calls->problem(SourceProblem{kind, path, line, err});
}

// Reads the lines of one opened file until it ends or the amount is reached.
Error scanFile(Scan& s, FileHandle& file, const std::string& path) {
  InitLineReader(s.reader, ByteSource{&file, path, {}});
  for (;;) {
    // Once the amount is reached nothing more is read: a line that would be
    // dropped anyway could block on a pipe.
    if (s.enough) return {};
    std::string_view line;
    LineStatus st = NextLine(s.reader, line);
    if (st == LineStatus::End) return {};
    if (st == LineStatus::TooLong) {
      report(s, SourceProblemKind::LineTooLong, path, s.reader.lineNumber, {});
      return {};
    }
    if (st == LineStatus::ReadError) {
      report(s, SourceProblemKind::ReadError, path, s.reader.lineNumber, s.reader.readError);
      return {};
    }
    if (Error e = s.calls->line(line)) return e;
    ++s.taken;
    if (s.taken >= s.amount) s.enough = true;
  }
}

// The scan step for one entry of the walk.
Error scanEntry(Scan& s, const std::string& path, const EntryInfo* info, const Error& walkErr) {
  if (std::exchange(s.atRoot, false) && info != nullptr && !info->isDir) {
    // A file, a FIFO, or a link to nothing (the walk follows a link to a
    // folder), as it may have become after the run's checks: taken as an
    // entry, it would make an empty task. Nothing follows it in the walk.
    report(s, SourceProblemKind::RootNotAFolder, path, 0, {});
    return {};
  }
  if (info == nullptr) {
    // The entry vanished or cannot be examined: it is skipped.
    if (!s.enough) report(s, SourceProblemKind::PathUnreadable, path, 0, walkErr);
    return {};
  }
  if (info->isDir && walkErr) {
    if (!s.enough) report(s, SourceProblemKind::FolderUnlisted, path, 0, walkErr);
    return {};
  }
  if (!endsWithTxt(BaseName(path))) return {};
  // A folder named "...txt", or a link to one, has no lines of its own.
  if (info->isDir || (info->isLink && IsDirectory(path))) return {};
  // Once the amount is reached no further file is opened: the walk goes on
  // (its reports stay quiet), but a FIFO could block it for ever, a file that
  // cannot be opened would end a complete run with an error, and a large tree
  // would be read for nothing.
  if (s.enough) return {};
  FileHandle file;
  if (Error e = OpenRegularForRead(path, file)) {
    report(s, SourceProblemKind::CannotOpen, path, 0, e);
    return e;
  }
  if (s.calls->file) s.calls->file(path);
  Error e = scanFile(s, file, path);
  (void)Close(file, path);  // the file was only read: its close loses nothing
  return e;
}

}  // namespace

Error ScanSource(const std::string& sourcePath, int64_t amount, const SourceScanCalls& calls) {
  Scan s;
  s.calls = &calls;
  s.amount = amount;
  return WalkTree(sourcePath, [&](const std::string& path, const EntryInfo* info, const Error& err) {
    return scanEntry(s, path, info, err);
  });
}
