/*
 * Pairs a folder's files with an archive's entries by name and reports whatever does not pair.
 * When both lists agree position by position, the result is just a flag. Otherwise a table of
 * entry names is built, each file is looked up in it, and entries no file claimed are collected
 * last.
 */
#include "verifier/archive_match.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "text/quote.hpp"

namespace {

Problem entryProblem(ProblemKind kind, const std::string& archive, std::string_view entry, std::string_view file,
                     std::string message) {
  return Problem{.kind = kind,
                 .file = std::string(file),
                 .archive = archive,
                 .entry = std::string(entry),
                 .message = std::move(message)};
}

}  // namespace

ArchiveMatch MatchArchive(const TextList& files, const ArchiveEntries& entries, bool usable,
                          const std::string& archiveName, const ReportProblem& report) {
  ArchiveMatch m;
  // The archiver writes the entries in the order of the same walk: then each
  // file is the next entry, and no table of names is needed.
  if (usable && entries.size() == files.size()) {
    size_t f = 0;
    while (f < files.size() && entries[f].name == files[f]) ++f;
    m.inOrder = f == files.size();
    if (m.inOrder) return m;
  }
  // Filled before the usable test, so that EntryOf answers -1 for each file of an unreadable
  // archive.
  m.entryOf.assign(files.size(), -1);
  if (!usable) return m;
  // The keys are views into the names behind entries, which must stay unchanged while the table is
  // in use.
  std::unordered_map<std::string_view, int64_t> byName;
  byName.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The first entry of a name keeps it. A later one is never found by the lookup, stays unused
    // and so also ends up in entryOnly.
    if (!byName.emplace(entries[i].name, static_cast<int64_t>(i)).second)
      report(entryProblem(ProblemKind::ArchiveEntryRepeated, archiveName, entries[i].name, "",
                          "压缩包 " + archiveName + " 中条目重复：" + QuoteText(entries[i].name)));
  }
  std::vector<bool> used(entries.size(), false);
  int64_t last = -1;
  bool ordered = true;
  for (size_t f = 0; f < files.size(); ++f) {
    auto it = byName.find(files[f]);
    if (it == byName.end()) {
      report(entryProblem(ProblemKind::ArchiveEntryMissing, archiveName, files[f], files[f],
                          "压缩包 " + archiveName + " 缺少条目：" + QuoteText(files[f])));
      continue;
    }
    m.entryOf[f] = static_cast<int32_t>(it->second);
    used[static_cast<size_t>(it->second)] = true;
    // Positions must rise from file to file: files a, b with entries b, a give 1 and then 0, which
    // is out of order. A file without an entry skips this, so a gap alone does not count as
    // another order.
    ordered = ordered && it->second > last;
    last = it->second;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (used[i]) continue;
    report(entryProblem(ProblemKind::ArchiveEntryWithoutFile, archiveName, entries[i].name, "",
                        "压缩包 " + archiveName + " 的条目 " + QuoteText(entries[i].name) + " 在磁盘上没有对应的文件"));
    m.entryOnly.push_back(static_cast<int64_t>(i));
  }
  if (!ordered)
    report(Problem{.kind = ProblemKind::ArchiveEntryOrder,
                   .file = archiveName,
                   .message = "压缩包 " + archiveName + " 的条目顺序与文件夹的顺序不同"});
  return m;
}
