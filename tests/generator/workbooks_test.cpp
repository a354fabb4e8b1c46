#include "generator/workbooks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "generator/shortfall.hpp"
#include "tests/support/scratch.hpp"

namespace {

std::string scratchDir(const std::string& name) { return test_support::ScratchDir("workbooks_" + name); }

// True when path holds a file that starts like a ZIP archive.
bool isSavedWorkbook(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char sig[4] = {};
  in.read(sig, sizeof sig);
  return in.good() && std::string(sig, 4) == std::string("PK\x03\x04", 4);
}

TEST(WorkbookPath, NamesTheTaskAndTheNumber) {
  QrFoders folders;
  folders.TaskId = 12;
  folders.ExcelFolderPath = "out";
  EXPECT_EQ(std::filesystem::path(WorkbookPath(folders, 3)).filename().string(), "execl12-3.xlsx");
}

// The numbers a run of total lines saves under: Roll before line k *
// ROWS_PER_WORKBOOK + 1 saves book k, the final save the last, partial or
// full, book; a total that is a multiple of the rows per book makes no empty
// book after it.
TEST(Workbooks, NumberedAcrossRolls) {
  struct Case {
    int64_t total;
    std::vector<int64_t> rolls;  // the totals at which the scan rolls
    int64_t finalNumber;
  };
  const int64_t R = ROWS_PER_WORKBOOK;
  const std::vector<Case> cases = {
      {0, {}, 0},                  // nothing taken: the empty book is saved as number 0
      {1, {}, 1},                  // one partial book
      {R, {}, 1},                  // one full book, no empty second one
      {R + 1, {R}, 2},             // the first line of a second book rolls
      {2 * R, {R}, 2},             // two full books
      {2 * R + 5, {R, 2 * R}, 3},  // two rolls, then a partial third book
  };
  for (const Case& c : cases) {
    const std::string dir = scratchDir("numbers");
    QrFoders folders;
    folders.TaskId = 7;
    folders.ExcelFolderPath = dir;
    Listing listing;
    listing.folders = &folders;
    ASSERT_FALSE(OpenWorkbook(listing));
    testing::internal::CaptureStdout();
    for (int64_t at : c.rolls) {
      ListLine(listing, "P", "x");
      EXPECT_FALSE(RollWorkbook(listing, at)) << c.total;
    }
    ListLine(listing, "P", "y");
    EXPECT_FALSE(FinalSave(listing, c.total)) << c.total;
    const std::string out = testing::internal::GetCapturedStdout();

    std::string debugLines;
    for (size_t k = 0; k < c.rolls.size(); ++k) debugLines += "[debug] : 进来几次\n";
    EXPECT_EQ(out, debugLines) << c.total;
    std::vector<std::string> want;
    for (int64_t at : c.rolls) want.push_back("execl7-" + std::to_string(at / R) + ".xlsx");
    want.push_back("execl7-" + std::to_string(c.finalNumber) + ".xlsx");
    std::vector<std::string> got;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      got.push_back(e.path().filename().string());
      EXPECT_TRUE(isSavedWorkbook(e.path().string())) << e.path();
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.total;
  }
}

// A roll whose save fails ends the scan, so every later line is missing: its
// lines are printed, the error returned and a shortfall reported. A failed
// final save prints its line and returns the error.
TEST(Workbooks, FailedSavesPrintTheirLine) {
  QrFoders folders;
  folders.TaskId = 7;
  folders.ExcelFolderPath = scratchDir("fail") + "/missing/folder";
  Listing listing;
  listing.folders = &folders;
  ASSERT_FALSE(OpenWorkbook(listing));
  ListLine(listing, "", "a");

  testing::internal::CaptureStdout();
  EXPECT_TRUE(FinalSave(listing, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[error] : 保存Excel失败\n");

  EXPECT_FALSE(HadShortfall());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(RollWorkbook(listing, ROWS_PER_WORKBOOK));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[debug] : 进来几次\n[error] : 保存Excel失败\n");
  EXPECT_TRUE(HadShortfall());
}

}  // namespace
