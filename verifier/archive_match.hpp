#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/text_list.hpp"
#include "verifier/archive_index.hpp"
#include "verifier/problem.hpp"

// Which archive entry each file of a folder is: the archiver writes the
// entries in the order of the folder's walk, so each file is matched with
// the entry of its name, wherever it stands.
struct ArchiveMatch {
  // The entry of file f, or -1.
  int64_t EntryOf(size_t f) const { return inOrder ? static_cast<int64_t>(f) : entryOf[f]; }
  bool inOrder = false;            // file f is entry f, every one (the usual case): entryOf is empty
  std::vector<int32_t> entryOf;    // otherwise per file: its entry, or -1
  std::vector<int64_t> entryOnly;  // entries without a file, in entry order
};

// Matches files (relative names, in walk order) with entries of the archive
// named archiveName. Reports, in this order: repeated entry names, files
// without an entry, entries without a file, and once an order other than the
// files'. An archive whose directory could not be read (usable false) is
// matched with nothing and reported elsewhere.
ArchiveMatch MatchArchive(const TextList& files, const ArchiveEntries& entries, bool usable,
                          const std::string& archiveName, const ReportProblem& report);
