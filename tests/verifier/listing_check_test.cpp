#include "verifier/listing_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "layout/task_layout.hpp"

namespace {

// ImagesPerFolder on one workbook of rows "P-{code}" whose images qrbatch
// laid out madeWith per subfolder (one file per code and subfolder), less
// the files named in removed.
struct LaidOut {
  std::vector<std::string> codes;
  int64_t madeWith = 0;
  std::vector<std::string> removed;
};

struct Found {
  int64_t per = 0;
  int reported = 0;
};

Found imagesPerFolder(const LaidOut& l, int64_t fileCount) {
  xlsx::ReadBook book;
  std::map<std::string, int64_t> files;
  for (size_t i = 0; i < l.codes.size(); ++i) {
    book.rows.push_back(static_cast<uint32_t>(book.strings.size()));
    book.strings.push_back("P-" + l.codes[i]);
    files.emplace(ImageRelativeName(SubfolderOfRow(static_cast<int64_t>(i), l.madeWith), l.codes[i]),
                  static_cast<int64_t>(files.size()));
  }
  for (const std::string& r : l.removed) EXPECT_EQ(files.erase(r), 1U) << r;
  Found found;
  const RowCompare c{nullptr, "P-", 7, [&](const Problem& p) {
                       EXPECT_EQ(p.kind, ProblemKind::ImagesOtherCount);
                       ++found.reported;
                     }};
  const std::vector<const xlsx::ReadBook*> bookOf = {nullptr, &book};
  found.per = ImagesPerFolder(bookOf, 1, c, fileCount, files.size() + l.removed.size(), [&](const std::string& n) {
    const auto it = files.find(n);
    return it == files.end() ? int64_t{-1} : it->second;
  });
  return found;
}

TEST(ImagesPerFolder, CodesRepeatedAcrossSubfoldersAreNoSignOfAnotherCount) {
  const std::vector<std::string> repro = {"A001", "A002", "A003", "A001", "B1", "B2"};
  struct Case {
    const char* name;
    LaidOut laidOut;
    int64_t fileCount, per;  // per: the number found; reported when it is not fileCount
  };
  const std::vector<Case> cases = {
      {"distinct codes", {{"A1", "A2", "A3", "A4", "A5"}, 3, {}}, 3, 3},
      {"distinct codes, smaller -count", {{"A1", "A2", "A3", "A4", "A5"}, 3, {}}, 2, 3},
      {"distinct codes, larger -count", {{"A1", "A2", "A3", "A4", "A5"}, 3, {}}, 4, 3},
      // Row 4 repeats row 1 in the next subfolder (qr/1/A001.png is also in the run).
      {"repeat in the next subfolder", {repro, 3, {}}, 3, 3},
      {"repeat in the next subfolder, its image missing", {repro, 3, {"qr/2/A001.png"}}, 3, 3},
      {"repeat in the next subfolder, smaller -count", {repro, 3, {}}, 2, 3},
      {"repeat in the next subfolder, -count one larger", {repro, 3, {}}, 4, 3},
      {"repeat in the next subfolder, larger -count", {repro, 3, {}}, 5, 3},
      // qr/1 {A, B}, qr/2 {A}: laid out the same for 2 and 3 per subfolder.
      {"the same files for two numbers", {{"A", "B", "A", "A"}, 3, {}}, 3, 3},
      {"the same files for two numbers, the other -count", {{"A", "B", "A", "A"}, 3, {}}, 2, 2},
      {"one code throughout", {{"A", "A", "A", "A", "A", "A", "A"}, 3, {}}, 3, 3},
      // A new code (C) in qr/1 past -count: the first subfolder is larger.
      {"repeat at the start of the next subfolder", {{"A", "X", "B", "C", "X", "D"}, 4, {}}, 3, 4},
      {"repeat inside the first subfolder", {{"A", "B", "C", "D", "E", "A", "F"}, 5, {}}, 3, 5},
      {"first image missing", {repro, 3, {"qr/1/A001.png"}}, 3, 3},
  };
  for (const Case& c : cases) {
    const Found f = imagesPerFolder(c.laidOut, c.fileCount);
    EXPECT_EQ(f.per, c.per) << c.name;
    EXPECT_EQ(f.reported, c.per == c.fileCount ? 0 : 1) << c.name;
  }
}

}  // namespace
