/*
 * Checks how NumberWorkbooks picks the workbooks numbered for 7 out of a file list, and how it
 * treats number 0.
 */
#include "verifier/workbook_numbers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(NumberWorkbooks, WhichFilesAreWorkbooks) {
  struct Case {
    std::vector<std::string> files;
    // One element per file in list order, -1 for a file that does not count as a workbook.
    std::vector<int16_t> numberOf;
    // The highest number accepted, not how many there are: execl7-3.xlsx alone gives 3.
    int64_t last;
    // Stays true when numbered files stand beside the 0 file, although numberOf then gives that
    // file -1.
    bool zeroBook;
  };
  const std::vector<Case> cases = {
      {{"excel/execl7-1.xlsx", "excel/execl7-2.xlsx"}, {1, 2}, 2, false},
      {{"excel/execl7-0.xlsx"}, {0}, 0, true},                             // a run that took no lines
      {{"excel/execl7-0.xlsx", "excel/execl7-1.xlsx"}, {-1, 1}, 1, true},  // 0 beside numbered ones is extra
      {{"excel/execl7-3.xlsx"}, {3}, 3, false},                            // 1 and 2 are missing (reported elsewhere)
      {{"excel/execl7-32768.xlsx", "excel/execl7-2.xlsx"}, {-1, 2}, 2, false},  // past MAX_WORKBOOKS
      {{"excel/notes.txt", "excel/execl8-1.xlsx"}, {-1, -1}, 0, false},
      {{}, {}, 0, false},
  };
  for (const Case& c : cases) {
    TextList files;
    for (const std::string& f : c.files) files.push_back(f);
    const WorkbookNumbering w = NumberWorkbooks(files, 7);
    const std::string shown = c.files.empty() ? "(none)" : c.files[0];
    EXPECT_EQ(w.numberOf, c.numberOf) << shown;
    EXPECT_EQ(w.last, c.last) << shown;
    EXPECT_EQ(w.zeroBook, c.zeroBook) << shown;
  }
}

}  // namespace
