/*
 * Checks how a task's folders become two ZIP archives, one for the workbooks and one for the
 * images: their names, their entries and what remains when a folder is missing. Each test starts
 * from a record built by taskRecord, and those that archive then create the folders on disk before
 * calling ArchiveExcel and ArchiveFile. The results are read back through the archive's central
 * directory and, where available, by separate ZIP readers.
 */
#include "generator/qrzip.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/zip_layout_reader.hpp"
#include "tests/support/zip_readers.hpp"

namespace {

// Only composes paths and creates nothing on disk, so each test decides which folders exist. The
// prefix enters none of these paths; it matters only for the archive names.
QrFoders taskRecord(const std::string& input, int64_t taskId, const std::string& prefix) {
  QrFoders f;
  f.BasePath = input;
  f.TaskId = taskId;
  std::string task = "task" + std::to_string(taskId);
  f.SourcePath = JoinPath({input, "Server", task});
  f.QrImageFolderPath = JoinPath({input, "Client", task, "qr"});
  f.ZipFolderPath = JoinPath({input, "Client", task, "zip"});
  f.StatusFilePath = JoinPath({input, "Client", task, "running.txt"});
  f.ExcelFolderPath = JoinPath({input, "Client", task, "excel"});
  f.Prefix = prefix;
  return f;
}

std::vector<std::string> entryNames(const std::string& archive) {
  zip_test::Archive a = zip_test::ReadArchive(archive);
  // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void. After
  // an error the names read so far are still returned.
  EXPECT_EQ(a.error, "") << archive;
  std::vector<std::string> names;
  // Central directory order is kept, so the callers' comparisons check the order of entries too.
  for (const auto& c : a.central) names.push_back(c.name);
  return names;
}

// The leading digit follows the prefix's length alone; the task number is
// written in decimal with its sign.
TEST(Qrzip, ArchiveNames) {
  struct Case {
    int64_t taskId;
    std::string prefix, excel, image;
  };
  // A single space counts as a prefix of length one and gives 1. The smallest int64_t is included
  // because it has no positive counterpart: code that negated it to print the digits would
  // overflow.
  const std::vector<Case> cases = {
      {12, "ABC", "1excel12.zip", "1qr12.zip"},
      {12, "", "0excel12.zip", "0qr12.zip"},
      {-3, "", "0excel-3.zip", "0qr-3.zip"},
      {7, " ", "1excel7.zip", "1qr7.zip"},
      {0, "P-", "1excel0.zip", "1qr0.zip"},
      {std::numeric_limits<int64_t>::min(), "x", "1excel-9223372036854775808.zip", "1qr-9223372036854775808.zip"},
  };
  for (const Case& c : cases) {
    QrFoders f = taskRecord("/in", c.taskId, c.prefix);
    EXPECT_EQ(ExcelArchivePath(f), JoinPath({f.ZipFolderPath, c.excel}));
    EXPECT_EQ(ImageArchivePath(f), JoinPath({f.ZipFolderPath, c.image}));
  }
  QrFoders trailing = taskRecord("/in", 5, "");
  // A slash already at the end of the folder must not change the resulting path.
  trailing.ZipFolderPath += "/";
  EXPECT_EQ(ExcelArchivePath(trailing), JoinPath({"/in", "Client", "task5", "zip", "0excel5.zip"}));
}

// Task 12 with the prefix ABC, one workbook, the lines 7 and 42 in image
// subfolder 1.
TEST(Qrzip, TaskArchivesHoldTheirFolders) {
  std::string input = test_support::ScratchDir("zip_task12");
  QrFoders f = taskRecord(input, 12, "ABC");
  test_support::PutFile(JoinPath({f.ExcelFolderPath, "execl12-1.xlsx"}), "workbook bytes");
  test_support::PutFile(JoinPath({f.QrImageFolderPath, "1", "7.png"}), "png 7");
  test_support::PutFile(JoinPath({f.QrImageFolderPath, "1", "42.png"}), "png 42");
  test_support::PutFile(f.StatusFilePath, "3");
  // No file is put in this folder, so it has to be made before the archives are written.
  std::filesystem::create_directories(test_support::U8(f.ZipFolderPath));

  ASSERT_FALSE(ArchiveExcel(f));
  ASSERT_FALSE(ArchiveFile(f));
  // Entry names start at the archived folder itself, here "excel/", without the task folder above
  // it.
  EXPECT_EQ(entryNames(JoinPath({f.ZipFolderPath, "1excel12.zip"})), std::vector<std::string>{"excel/execl12-1.xlsx"});
  // Entries come in byte order, not numeric or creation order: "42.png" precedes "7.png" because
  // '4' sorts before '7'.
  EXPECT_EQ(entryNames(JoinPath({f.ZipFolderPath, "1qr12.zip"})),
            (std::vector<std::string>{"qr/1/42.png", "qr/1/7.png"}));

  // Placed after the entry checks, so those still run where the readers are not installed.
  SKIP_WITHOUT_READERS();
  std::string client = JoinPath({input, "Client", "task12"});
  for (const char* name : {"1excel12.zip", "1qr12.zip"}) {
    zip_test::ReaderResult r = zip_test::RunReaders(JoinPath({f.ZipFolderPath, name}), client);
    EXPECT_EQ(r.status, 0) << name << ": " << r.output;
  }
}

TEST(Qrzip, MissingImageFolderLeavesNoArchive) {
  std::string input = test_support::ScratchDir("zip_task3");
  QrFoders f = taskRecord(input, -3, "P");
  std::filesystem::create_directories(test_support::U8(f.ZipFolderPath));
  // Left empty on purpose: an existing folder without files still archives successfully, while the
  // image folder, never created here, makes ArchiveFile return an error.
  std::filesystem::create_directories(test_support::U8(f.ExcelFolderPath));
  EXPECT_FALSE(ArchiveExcel(f));
  EXPECT_TRUE(ArchiveFile(f));
  EXPECT_TRUE(test_support::Exists(ExcelArchivePath(f)));
  // A failed run must leave no file under the final archive name.
  EXPECT_FALSE(test_support::Exists(ImageArchivePath(f)));
}

}  // namespace
