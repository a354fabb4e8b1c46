// The workbook reader against the writer: rows come back as a spreadsheet
// reader shows them, and damaged parts are refused.

#include "formats/xlsx/xlsx_reader.hpp"

#include "formats/xlsx/shared_strings_xml.hpp"
#include "formats/xlsx/sheet_xml.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"
#include "formats/xlsx/xlsx_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace xlsx {
namespace {

using namespace std::string_literals;

// Saves wb under a name of the running test (CTest runs tests at once) and
// returns the file's bytes.
std::string saved(const Workbook& wb) {
  // The test name is known only while a test is running, so this helper must be called from inside
  // a TEST body.
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qrbatch_xlsx_reader_" + test + ".xlsx")).string();
  // An Error is true when something failed, so EXPECT_FALSE passes on a good save. The fatal
  // ASSERT form cannot be used in a function that returns a value.
  EXPECT_FALSE(Save(wb, path));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> rowTexts(const ReadBook& b) {
  std::vector<std::string> out;
  // A row with NO_STRING has no entry in strings and stands for an empty text; indexing with it
  // would go outside the table.
  for (uint32_t k : b.rows) out.emplace_back(k == NO_STRING ? std::string_view() : b.strings[k]);
  return out;
}

TEST(XlsxReader, RowsReadBackAsWritten) {
  // rowTexts that XML carries: escapes, spaces kept, underscores that look like
  // escapes, Chinese, repeats, an empty text.
  const std::vector<std::string> texts = {
      "P-A001", "a<b>&\"c'", " lead",         "trail ",   "_x0041_", "x_x005F_y", "\xE4\xB8\xAD\xE6\x96\x87",
      "P-A001", "",          "line\r\nbreak", "tab\there"};
  // No rows, one row and the whole list: the first two cover a sheet with nothing in it and a
  // range of a single cell.
  for (size_t n : {size_t{0}, size_t{1}, texts.size()}) {
    Workbook wb;
    for (size_t i = 0; i < n; ++i) AppendRow(wb, texts[i]);
    ReadBook book;
    Error e = ReadWorkbook(saved(wb), book);
    ASSERT_FALSE(e) << n << ": " << e.Text();
    EXPECT_EQ(rowTexts(book), std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(n)));
  }
}

TEST(XlsxReader, CharactersXmlCannotCarryReadAsReplacement) {
  Workbook wb;
  // U+0001 is not a character XML 1.0 allows, and the byte FF in the next row cannot occur in
  // UTF-8. Both come back as EF BF BD, which is U+FFFD.
  AppendRow(wb, "a\x01z"s);
  AppendRow(wb, "b\xFFz"s);
  ReadBook book;
  ASSERT_FALSE(ReadWorkbook(saved(wb), book));
  EXPECT_EQ(rowTexts(book), (std::vector<std::string>{"a\xEF\xBF\xBDz", "b\xEF\xBF\xBDz"}));
}

TEST(XlsxReader, DamagedPartsAreRefused) {
  Workbook wb;
  AppendRow(wb, "A1");
  AppendRow(wb, "A2");
  AppendRow(wb, "A3");
  const std::string sheet = SheetXml(wb);
  const std::string strings = SharedStringsXml(wb);
  std::vector<uint32_t> rows;
  TextList table;
  // Both parts must read without error while undamaged, otherwise the refusals below would prove
  // nothing about the damage.
  ASSERT_FALSE(ReadSheetRows(sheet, 3, rows));
  ASSERT_FALSE(ReadSharedStrings(strings, table));
  // Works on its own copy and changes the first match only. If from is missing, find gives npos
  // and replace throws std::out_of_range, so a case cannot pass on a part that was left unchanged.
  auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string xml;
    bool sheet;
    const char* reason;
  };
  // Three different texts get the indexes 0 to 2, so index 3 is the first one outside the table.
  // With row 2 taken out, row 3 follows row 1 and is reported as standing where row 2 belongs.
  const Case cases[] = {
      {"a row left out", replaced(sheet, "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>", ""), true,
       "row 3 where row 2"},
      {"index beyond the table", replaced(sheet, "<v>2</v>", "<v>3</v>"), true, "refers to shared string 3"},
      {"dimension", replaced(sheet, "A1:A3", "A1:A4"), true, "dimension"},
      {"cut short", sheet.substr(0, sheet.size() / 2), true, "row"},
      {"a number cell", replaced(sheet, " t=\"s\"><v>0", "><v>0"), true, "row 1"},
      {"unknown entity", replaced(strings, "A2", "A&bogus;"), false, "well-formed"},
      {"uniqueCount", replaced(strings, "uniqueCount=\"3\"", "uniqueCount=\"4\""), false, "uniqueCount"},
      {"cut short", strings.substr(0, strings.size() - 3), false, "<si><t>"},
  };
  for (const Case& c : cases) {
    Error e = c.sheet ? ReadSheetRows(c.xml, 3, rows) : ReadSharedStrings(c.xml, table);
    ASSERT_TRUE(e) << c.name;
    EXPECT_NE(e.Text().find(c.reason), std::string::npos) << c.name << ": " << e.Text();
  }
}

}  // namespace
}  // namespace xlsx
