#include "layout/task_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
      {ImageSubfolderName(12), "12"},
      {ImageSubfolderRelativeName(12), "qr/12"},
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

// Every name is read back only as its builder spells it: a round trip gives
// the number back, and a leading zero, a sign, blanks, other characters or a
// number past 64 bits make no such name.
TEST(TaskLayout, NumbersRoundTripThroughTheirNames) {
  for (int64_t k : {int64_t{1}, int64_t{9}, int64_t{10}, int64_t{100000}, INT64_MAX}) {
    EXPECT_EQ(ParseImageSubfolderName(ImageSubfolderName(k)), k) << k;
    EXPECT_EQ(ParseImageSubfolderRelativeName(ImageSubfolderRelativeName(k)), k) << k;
    EXPECT_EQ(ParseImageSubfolderOf(ImageRelativeName(k, "A1")), k) << k;
    const std::string image = ImageRelativeName(k, "编码 1");
    const std::optional<ImageOfCode> parsed = ParseImageRelativeName(image);
    ASSERT_TRUE(parsed.has_value()) << image;
    EXPECT_EQ(parsed->subfolder, k) << image;
    EXPECT_EQ(parsed->code, "编码 1") << image;
  }
  for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{10}, int64_t{32767}, INT64_MAX}) {
    for (int64_t task : {int64_t{12}, int64_t{-3}, int64_t{0}, INT64_MIN}) {
      EXPECT_EQ(ParseWorkbookName(WorkbookName(task, n), task), n) << task << " " << n;
      EXPECT_EQ(ParseWorkbookRelativeName(WorkbookRelativeName(task, n), task), n) << task << " " << n;
    }
  }
  for (const char* code : {"A001", "", "a.png", "编码", "x\\y"}) {
    EXPECT_EQ(ParseImageFileName(ImageFileName(code)), std::string_view(code)) << code;
  }
}

TEST(TaskLayout, ImageSubfolderNamesTakeOnlyTheirOwnSpelling) {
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
  for (const char* name : notSubfolders) {
    EXPECT_FALSE(ParseImageSubfolderName(name).has_value()) << name;
    EXPECT_FALSE(ParseImageSubfolderRelativeName(std::string("qr/") + name).has_value()) << name;
    EXPECT_FALSE(ParseImageSubfolderOf(std::string("qr/") + name + "/A.png").has_value()) << name;
    EXPECT_FALSE(ParseImageRelativeName(std::string("qr/") + name + "/A.png").has_value()) << name;
  }
  EXPECT_EQ(ParseImageSubfolderName("9223372036854775807"), INT64_MAX);
}

TEST(TaskLayout, ImageNamesInAndBelowTheImageFolder) {
  struct Case {
    const char* name;
    std::optional<int64_t> subfolder;  // ParseImageSubfolderOf
    std::optional<int64_t> folder;     // ParseImageSubfolderRelativeName
    bool image;                        // ParseImageRelativeName gives subfolder and code
    const char* code;
  };
  const std::vector<Case> cases = {
      {"qr/1/A001.png", 1, std::nullopt, true, "A001"},
      {"qr/12/编码.png", 12, std::nullopt, true, "编码"},
      {"qr/3/.png", 3, std::nullopt, true, ""},
      {"qr/3/a.png.png", 3, std::nullopt, true, "a.png"},
      {"qr/3/notes.txt", 3, std::nullopt, false, ""},  // in a subfolder, no image
      {"qr/3/A.PNG", 3, std::nullopt, false, ""},      // another suffix
      {"qr/3/old/A.png", 3, std::nullopt, false, ""},  // below a subfolder
      {"qr/3/", 3, std::nullopt, false, ""},           // the subfolder, as a folder's name
      {"qr/3", std::nullopt, 3, false, ""},            // the subfolder itself
      {"qr/3/x", 3, std::nullopt, false, ""},
      {"qr/A.png", std::nullopt, std::nullopt, false, ""},  // beside the subfolders
      {"qr/5", std::nullopt, 5, false, ""},                 // a file named like a subfolder
      {"qr/01/A.png", std::nullopt, std::nullopt, false, ""},
      {"qr/01", std::nullopt, std::nullopt, false, ""},
      {"qr/1a/A.png", std::nullopt, std::nullopt, false, ""},
      {"qr//A.png", std::nullopt, std::nullopt, false, ""},
      {"qr/", std::nullopt, std::nullopt, false, ""},
      {"qr", std::nullopt, std::nullopt, false, ""},
      {"qrx/1/A.png", std::nullopt, std::nullopt, false, ""},
      {"excel/1/A.png", std::nullopt, std::nullopt, false, ""},
      {"1/A.png", std::nullopt, std::nullopt, false, ""},
      {"", std::nullopt, std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseImageSubfolderOf(c.name), c.subfolder) << c.name;
    EXPECT_EQ(ParseImageSubfolderRelativeName(c.name), c.folder) << c.name;
    const std::optional<ImageOfCode> image = ParseImageRelativeName(c.name);
    ASSERT_EQ(image.has_value(), c.image) << c.name;
    if (!image) continue;
    EXPECT_EQ(image->subfolder, *c.subfolder) << c.name;
    EXPECT_EQ(image->code, c.code) << c.name;
  }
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
    const std::optional<ImageFolderItem> item = ParseImageFolderItem(c.below);
    ASSERT_EQ(item.has_value(), c.ok) << c.below;
    if (!item) continue;
    EXPECT_EQ(item->subfolder, c.subfolder) << c.below;
    EXPECT_EQ(item->file, c.file) << c.below;
  }
}

// The workbook names qrbatch-verify takes for the task's numbered workbooks.
TEST(TaskLayout, WorkbookNamesTakeOnlyTheirOwnSpelling) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"excel/execl12-1.xlsx", 1},
      {"excel/execl12-0.xlsx", 0},
      {"excel/execl12-32767.xlsx", 32767},
      {"excel/execl12-99999999999.xlsx", 99999999999},
      {"excel/execl12-01.xlsx", std::nullopt},  // a leading zero
      {"excel/execl12-00.xlsx", std::nullopt},
      {"excel/execl12-.xlsx", std::nullopt},
      {"excel/execl12--1.xlsx", std::nullopt},
      {"excel/execl12-+1.xlsx", std::nullopt},
      {"excel/execl12- 1.xlsx", std::nullopt},
      {"excel/execl12-1x.xlsx", std::nullopt},
      {"excel/execl12-1.xls", std::nullopt},
      {"excel/execl12-1.xlsx.xlsx", std::nullopt},
      {"excel/execl13-1.xlsx", std::nullopt},  // another task
      {"excel/execl1-1.xlsx", std::nullopt},
      {"excel/execl012-1.xlsx", std::nullopt},
      {"excel/sub/execl12-1.xlsx", std::nullopt},
      {"execl12-1.xlsx", std::nullopt},
      {"excel/execl12-99999999999999999999.xlsx", std::nullopt},  // past 64 bits
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(ParseWorkbookRelativeName(name, 12), want) << name;
    if (name.starts_with("excel/") && name.find('/', 6) == std::string::npos) {
      EXPECT_EQ(ParseWorkbookName(name.substr(6), 12), want) << name;
    }
  }
}

// The image workers' path: the subfolder's path, "/" and the file name, in
// a string whose memory is reused from image to image.
TEST(TaskLayout, ImagePathsReuseTheirString) {
  std::string path;
  path.reserve(64);
  const char* const before = path.data();
  const size_t at = ImagePathInto(path, "out/qr/3", "A001");
  EXPECT_EQ(path, "out/qr/3/A001.png");
  EXPECT_EQ(path.substr(at), ImageFileName("A001"));
  EXPECT_EQ(ImagePathInto(path, "o", "编码"), 2u);
  EXPECT_EQ(path, "o/编码.png");
  EXPECT_EQ(path.data(), before);  // no allocation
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
