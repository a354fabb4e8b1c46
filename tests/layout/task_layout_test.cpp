#include "layout/task_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/paths.hpp"

namespace {

TEST(TaskLayout, Names) {
  struct Case {
    std::string got, want;
  };
  const std::vector<Case> cases = {
      {TaskFolderName(12), "task12"},
      {TaskLockName(12), "task12.lock"},
      {WorkbookName(12, 1), "execl12-1.xlsx"},
      {WorkbookName(12, 0), "execl12-0.xlsx"},  // the one workbook of a run that took no lines
      {WorkbookName(-3, 10), "execl-3-10.xlsx"},
      {ArchiveName(ArchiveKind::Workbooks, 12, true), "1excel12.zip"},
      {ArchiveName(ArchiveKind::Workbooks, 12, false), "0excel12.zip"},
      {ArchiveName(ArchiveKind::Images, 12, true), "1qr12.zip"},
      {ArchiveName(ArchiveKind::Images, INT64_MAX, false), "0qr9223372036854775807.zip"},
      {ImageFileName("编码1"), "编码1.png"},
      {ImageFileName(""), ".png"},
      {WorkbookRelativeName(7, 2), "excel/execl7-2.xlsx"},
      {ImageRelativeName(3, "A001"), "qr/3/A001.png"},
      {ArchiveRelativeName(ArchiveKind::Images, 7, true), "zip/1qr7.zip"},
      {SourceFolderPath("in", 5), JoinPath({"in", "Server", "task5"})},
      {ClientFolderPath("in"), JoinPath({"in", "Client"})},
      {OutputFolderPath("in", 5), JoinPath({"in", "Client", "task5"})},
      {TaskLockPath("in", 5), JoinPath({"in", "Client", "task5.lock"})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Rows from 0 across the workbooks; workbooks from 1.
TEST(TaskLayout, RowsToWorkbooks) {
  const int64_t R = ROWS_PER_WORKBOOK;
  struct Case {
    int64_t row, workbook, place;
    bool startsNext;
  };
  const std::vector<Case> cases = {
      {0, 1, 0, false},  // the first row starts the first workbook, not a next one
      {1, 1, 1, false},     {R - 1, 1, R - 1, false}, {R, 2, 0, true},
      {R + 1, 2, 1, false}, {2 * R, 3, 0, true},      {5 * R + 7, 6, 7, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkbookOfRow(c.row), c.workbook) << c.row;
    EXPECT_EQ(RowInWorkbook(c.row), c.place) << c.row;
    EXPECT_EQ(StartsNextWorkbook(c.row), c.startsNext) << c.row;
    EXPECT_EQ(FirstRowOfWorkbook(c.workbook) + c.place, c.row) << c.row;
  }
}

// The number of the last workbook of a run of rows rows: a full workbook
// has no empty one after it.
TEST(TaskLayout, WorkbooksForRows) {
  const int64_t R = ROWS_PER_WORKBOOK;
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {0, 0}, {1, 1}, {R - 1, 1}, {R, 1}, {R + 1, 2}, {2 * R, 2}, {2 * R + 5, 3},
  };
  for (const auto& [rows, books] : cases) {
    EXPECT_EQ(WorkbooksFor(rows), books) << rows;
    if (rows > 0) {
      EXPECT_EQ(WorkbooksFor(rows), WorkbookOfRow(rows - 1)) << rows;  // the last row's workbook
    }
  }
}

// A subfolder's name is read back only as ImageSubfolderName spells it.
TEST(TaskLayout, ImageSubfolderNamesBothWays) {
  for (int64_t k : {int64_t{1}, int64_t{9}, int64_t{10}, int64_t{100000}, INT64_MAX}) {
    EXPECT_EQ(ParseImageSubfolderName(ImageSubfolderName(k)), k) << k;
  }
  EXPECT_EQ(ImageSubfolderName(12), "12");
  const char* const notSubfolders[] = {
      "",
      "0",
      "00",
      "01",
      "007",
      "-1",
      "+1",
      " 1",
      "1 ",
      "1a",
      "a1",
      "1.0",
      "0x1",
      "١",
      "9223372036854775808",  // past 64 bits
  };
  for (const char* name : notSubfolders) EXPECT_FALSE(ParseImageSubfolderName(name).has_value()) << name;
}

TEST(TaskLayout, ImageFolderItems) {
  struct Case {
    const char* below;
    bool ok;
    int64_t subfolder;
    const char* file;
  };
  const std::vector<Case> cases = {
      {"1/A001.png", true, 1, "A001.png"},
      {"12/编码.png", true, 12, "编码.png"},
      {"3/notes.txt", true, 3, "notes.txt"},  // any file of a subfolder
      {"3/a\\b.png", true, 3, "a\\b.png"},    // a backslash is part of a name
      {"01/A.png", false, 0, ""},
      {"0/A.png", false, 0, ""},
      {"x/A.png", false, 0, ""},
      {"1/old/A.png", false, 0, ""},  // deeper than a subfolder
      {"1/", false, 0, ""},
      {"1", false, 0, ""},
      {"A.png", false, 0, ""},  // beside the subfolders
      {"/A.png", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    ImageFolderItem item;
    ASSERT_EQ(ParseImageFolderItem(c.below, item), c.ok) << c.below;
    if (!c.ok) continue;
    EXPECT_EQ(item.subfolder, c.subfolder) << c.below;
    EXPECT_EQ(item.file, c.file) << c.below;
  }
}

TEST(TaskLayout, RowsToImageSubfolders) {
  struct Case {
    int64_t row, perFolder, subfolder;
    bool starts;
  };
  const std::vector<Case> cases = {
      {0, 10000, 1, true},
      {9999, 10000, 1, false},
      {10000, 10000, 2, true},
      {10001, 10000, 2, false},
      {0, 1, 1, true},
      {1, 1, 2, true},
      {6, 3, 3, true},
      {7, 3, 3, false},
      // Subfolders run on across workbooks: row R is the first of workbook 2
      // but lies in the middle of a subfolder of 3.
      {ROWS_PER_WORKBOOK, 3, ROWS_PER_WORKBOOK / 3 + 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubfolderOfRow(c.row, c.perFolder), c.subfolder) << c.row << " per " << c.perFolder;
    EXPECT_EQ(StartsSubfolder(c.row, c.perFolder), c.starts) << c.row << " per " << c.perFolder;
  }
}

}  // namespace
