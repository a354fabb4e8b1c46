/*
 * Runs MatchArchive over pairs of file and entry lists and checks the match from both sides: the
 * entry found for each file, and the entries left over without one. The callback turns each
 * reported problem into one line of text, so kind, entry, file, message and the order of the
 * reports are compared together. The expected numbers are positions in the two lists, counted from
 * 0.
 */
#include "verifier/archive_match.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TextList textList(const std::vector<std::string>& names) {
  TextList l;
  for (const std::string& n : names) l.push_back(n);
  return l;
}

ArchiveEntries entryList(const std::vector<std::string>& names) {
  ArchiveEntries e;
  for (const std::string& n : names) {
    zip::Entry entry;
    entry.name = n;
    e.Add(std::move(entry));
  }
  return e;
}

TEST(MatchArchive, FilesToEntries) {
  struct Case {
    const char* what;
    std::vector<std::string> files, entries;
    // When false, the file gets -1 although an entry of its name is in the list, and no problem is
    // reported for it, not even a missing entry.
    bool usable;
    // entryOf has one element per file, -1 for a file without an entry, while entryOnly holds
    // positions of entries. With the same name twice in the archive, the file maps to 0 and
    // position 1 goes to entryOnly.
    std::vector<int64_t> entryOf, entryOnly;
    std::vector<std::string> problems;  // "kind [entry] file: message"
  };
  const std::vector<Case> cases = {
      {"the walk's order", {"qr/1/a.png", "qr/1/b.png"}, {"qr/1/a.png", "qr/1/b.png"}, true, {0, 1}, {}, {}},
      {"nothing", {}, {}, true, {}, {}, {}},
      {"an unreadable archive matches nothing", {"qr/1/a.png"}, {"qr/1/a.png"}, false, {-1}, {}, {}},
      {"another order",
       {"qr/1/a.png", "qr/1/b.png"},
       {"qr/1/b.png", "qr/1/a.png"},
       true,
       {1, 0},
       {},
       {"archive-entry-order [] z.zip: 压缩包 z.zip 的条目顺序与文件夹的顺序不同"}},
      {"a file without an entry",
       {"qr/1/a.png", "qr/1/b.png"},
       {"qr/1/b.png"},
       true,
       {-1, 0},
       {},
       {"archive-entry-missing [qr/1/a.png] qr/1/a.png: 压缩包 z.zip 缺少条目：\"qr/1/a.png\""}},
      {"an entry without a file",
       {"qr/1/b.png"},
       {"qr/1/a.png", "qr/1/b.png"},
       true,
       {1},
       {0},
       {"archive-entry-without-file [qr/1/a.png] : 压缩包 z.zip 的条目 \"qr/1/a.png\" 在磁盘上没有对应的文件"}},
      {"a repeated entry: the first counts, the second is without a file",
       {"qr/1/a.png"},
       {"qr/1/a.png", "qr/1/a.png"},
       true,
       {0},
       {1},
       {"archive-entry-repeated [qr/1/a.png] : 压缩包 z.zip 中条目重复：\"qr/1/a.png\"",
        "archive-entry-without-file [qr/1/a.png] : 压缩包 z.zip 的条目 \"qr/1/a.png\" 在磁盘上没有对应的文件"}},
      {"same count, one name changed",
       {"qr/1/a.png", "qr/1/b.png"},
       {"qr/1/a.png", "qr/1/c.png"},
       true,
       {0, -1},
       {1},
       {"archive-entry-missing [qr/1/b.png] qr/1/b.png: 压缩包 z.zip 缺少条目：\"qr/1/b.png\"",
        "archive-entry-without-file [qr/1/c.png] : 压缩包 z.zip 的条目 \"qr/1/c.png\" 在磁盘上没有对应的文件"}},
  };
  for (const Case& c : cases) {
    // Each problem as "kind [entry] file: message"; every entry problem names the archive.
    std::vector<std::string> problems;
    const ArchiveMatch m = MatchArchive(textList(c.files), entryList(c.entries), c.usable, "z.zip", [&](Problem p) {
      // An order problem concerns the archive as a whole, so it carries the archive's name in
      // file; the other kinds carry it in archive.
      EXPECT_EQ(p.kind == ProblemKind::ArchiveEntryOrder ? p.file : p.archive, "z.zip") << c.what;
      problems.push_back(std::string(ProblemKindName(p.kind)) + " [" + p.entry + "] " + p.file + ": " + p.message);
    });
    std::vector<int64_t> entryOf;
    for (size_t f = 0; f < c.files.size(); ++f) entryOf.push_back(m.EntryOf(f));
    EXPECT_EQ(entryOf, c.entryOf) << c.what;
    EXPECT_EQ(m.entryOnly, c.entryOnly) << c.what;
    EXPECT_EQ(problems, c.problems) << c.what;
  }
}

}  // namespace
