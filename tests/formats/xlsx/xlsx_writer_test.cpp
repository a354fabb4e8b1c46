#include "formats/xlsx/xlsx_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace xlsx {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    path = fs::temp_directory_path() / ("xlsx_writer_test_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const char* name) const { return (path / name).string(); }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<size_t>(i)));
  return v;
}

// Entry names from the central directory (end record without comment, no ZIP64).
std::vector<std::string> entryNames(const std::string& zip) {
  std::vector<std::string> names;
  if (zip.size() < 22) {
    ADD_FAILURE() << "archive of " << zip.size() << " bytes";
    return names;
  }
  size_t end = zip.size() - 22;
  EXPECT_EQ(le(zip, end, 4), 0x06054b50u) << "end record at the very end";
  size_t count = le(zip, end + 10, 2);
  size_t at = le(zip, end + 16, 4);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(le(zip, at, 4), 0x02014b50u);
    size_t nameLen = le(zip, at + 28, 2);
    size_t skip = nameLen + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    names.push_back(zip.substr(at + 46, nameLen));
    at += 46 + skip;
  }
  EXPECT_EQ(at, end) << "central directory ends where the end record starts";
  return names;
}

Workbook workbookOf(size_t rows, size_t distinct) {
  Workbook wb;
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
    std::vector<std::string> names = entryNames(readFile(path));
    std::set<std::string> want = fixedParts;
    if (c.sharedStrings) want.insert("xl/sharedStrings.xml");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want) << c.what;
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
    std::ofstream(path, std::ios::binary) << std::string(4 << 20, 'x');
    ASSERT_FALSE(Save(wb, path));
    std::string first = readFile(path);
    EXPECT_EQ(entryNames(first).size(), 9u) << "the old, longer content is gone";
    ASSERT_FALSE(Save(wb, path));
    EXPECT_EQ(readFile(path), first) << rows << " rows";
  }
}

TEST(Save, FailsWithThePathWhenTheFileCannotBeCreated) {
  ScratchDir dir;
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
