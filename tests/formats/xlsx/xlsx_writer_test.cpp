/*
 * Saves workbooks of different sizes and checks the result as an archive: which entries it has,
 * that equal input gives equal bytes, and what is left behind when a save is refused. workbookOf
 * makes most of the input, ScratchDir holds the output, entryNames goes through the central
 * directory and readFile fetches raw bytes for comparison. Row counts are picked to cover small
 * sheets as well as sheets large enough for a second thread. The test that refuses a thread start
 * changes a setting outside its own scope and puts it back before its checks.
 */
#include "formats/xlsx/xlsx_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/threads.hpp"
#include "tests/support/zip_layout_reader.hpp"

namespace xlsx {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    // The object's address keeps folders apart within one process and the test name keeps
    // different tests apart. An address can come up again in a later run, so leftovers are removed
    // before the folder is made.
    path = fs::temp_directory_path() / ("xlsx_writer_test_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchDir() {
    // The overload with an error code does not throw when removal fails; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const char* name) const { return (path / name).string(); }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Entry names from the central directory of the archive at path, whose
// records must all be in place (the end record without a comment at the very
// end, the directory right before it).
std::vector<std::string> entryNames(const std::string& path) {
  const zip_test::Archive a = zip_test::ReadArchive(path);
  EXPECT_EQ(a.error, "") << path;
  EXPECT_EQ(a.end.signature, 0x06054b50u) << "end record at the very end";
  std::vector<std::string> names;
  for (const zip_test::CentralEntry& e : a.central) {
    EXPECT_EQ(e.signature, 0x02014b50u) << e.name;
    names.push_back(e.name);
  }
  return names;
}

Workbook workbookOf(size_t rows, size_t distinct) {
  Workbook wb;
  // Texts repeat in a cycle: 3 rows with 2 distinct give CODE-0, CODE-1, CODE-0. distinct must not
  // be 0 when there are rows, as it is the divisor.
  for (size_t i = 0; i < rows; ++i) AppendRow(wb, "CODE-" + std::to_string(i % distinct));
  return wb;
}

TEST(Save, WritesThePackagePartsAndNoSharedStringsWithoutTexts) {
  ScratchDir dir;
  const std::set<std::string> fixedParts = {
      "[Content_Types].xml",        "_rels/.rels",   "docProps/core.xml",       "docProps/app.xml", "xl/workbook.xml",
      "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"};
  struct Case {
    const char* what;
    Workbook wb;
    bool sharedStrings;
  };
  Workbook onlyEmpty;
  AppendRow(onlyEmpty, "");
  std::vector<Case> cases;
  cases.push_back({"no rows", Workbook{}, false});
  cases.push_back({"only an empty text", onlyEmpty, false});
  cases.push_back({"a few rows", workbookOf(3, 2), true});
  cases.push_back({"rows enough for the second thread", workbookOf(20000, 7000), true});
  for (const Case& c : cases) {
    std::string path = dir.file("book.xlsx");
    ASSERT_FALSE(Save(c.wb, path)) << c.what;
    std::vector<std::string> names = entryNames(path);
    std::set<std::string> want = fixedParts;
    if (c.sharedStrings) want.insert("xl/sharedStrings.xml");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want) << c.what;
    // The set above hides repeated names, so the plain count is compared too.
    EXPECT_EQ(names.size(), want.size()) << c.what << ": no entry twice";
    EXPECT_EQ(names.front(), "[Content_Types].xml") << c.what;
  }
}

TEST(Save, ReplacesAnExistingFileAndSavesTheSameBytesEveryTime) {
  // No dates or other varying data: two saves of one workbook are equal, on
  // the one-thread and the two-thread path alike.
  ScratchDir dir;
  std::string path = dir.file("book.xlsx");
  for (size_t rows : {size_t(10), size_t(50000)}) {
    Workbook wb = workbookOf(rows, rows / 2 + 1);
    // The stream is a temporary, closed at the end of this statement, so the 4 MiB are on disk
    // before Save opens the path. If any of them stayed after the new content, the end record
    // would not be found at the very end.
    std::ofstream(path, std::ios::binary) << std::string(4 << 20, 'x');
    ASSERT_FALSE(Save(wb, path));
    std::string first = readFile(path);
    // Eight fixed parts and the shared strings make 9.
    EXPECT_EQ(entryNames(path).size(), 9u) << "the old, longer content is gone";
    ASSERT_FALSE(Save(wb, path));
    EXPECT_EQ(readFile(path), first) << rows << " rows";
  }
}

TEST(Save, ARefusedSheetThreadSavesTheSameBytesOnThisThread) {
  // A sheet large enough for the second thread, which the system refuses:
  // the sheet is deflated on the calling thread into the same bytes.
  ScratchDir dir;
  const Workbook wb = workbookOf(20000, 7000);
  const std::string path = dir.file("book.xlsx");
  ASSERT_FALSE(Save(wb, path));
  const std::string withThread = readFile(path);
  RefuseThreadStartsForTest(1);
  const Error e = Save(wb, path);
  // Set back before the ASSERT, which leaves the test on failure and would otherwise pass the
  // refusal on to later tests.
  RefuseThreadStartsForTest(0);
  ASSERT_FALSE(e) << e.Text();
  EXPECT_EQ(readFile(path), withThread);
}

TEST(Save, FailsWithThePathWhenTheFileCannotBeCreated) {
  ScratchDir dir;
  // The folder "missing" is not created, so opening the file has to fail.
  std::string path = dir.file("missing") + "/book.xlsx";
  for (size_t rows : {size_t(1), size_t(10000)}) {
    Error e = Save(workbookOf(rows, rows), path);
    ASSERT_TRUE(e) << rows << " rows";
    EXPECT_NE(e.Text().find("book.xlsx"), std::string::npos) << e.Text();
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(Save, RefusesMoreRowsThanASheetHolds) {
  ScratchDir dir;
  std::string path = dir.file("book.xlsx");
  Workbook wb;
  // Filling rows directly with NO_STRING gives a sheet one row over the limit without any text.
  // Dropping one row further down brings it to exactly MAX_ROWS, which must still save.
  wb.rows.assign(MAX_ROWS + 1, NO_STRING);
  Error e = Save(wb, path);
  ASSERT_TRUE(e);
  EXPECT_NE(e.Text().find(path), std::string::npos) << e.Text();
  EXPECT_FALSE(fs::exists(path)) << "nothing written";
  wb.rows.pop_back();
  EXPECT_FALSE(Save(wb, path)) << "a full sheet is fine";
}

}  // namespace
}  // namespace xlsx
