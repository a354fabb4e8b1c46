/*
 * Makes sheet parts from workbooks of zero rows up to a full sheet and reads them back through an
 * XML probe. The checks cover the declared range, the single cell of each row with its number in
 * the shared string table, the column settings, and numbers of every length. Some tests fill
 * wb.rows directly, with no texts behind the numbers. The last one joins pieces made with a cursor
 * and compares them with the part made in one call.
 */
#include "formats/xlsx/sheet_xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/xlsx/xml_probe.hpp"

namespace xlsx {
namespace {

using xlsx_test::FindElements;
using xlsx_test::OneElement;
using xlsx_test::XmlElement;

Workbook workbookOf(const std::vector<std::string>& texts) {
  Workbook wb;
  for (const std::string& t : texts) AppendRow(wb, t);
  return wb;
}

TEST(SheetXml, DimensionCoversColumnAOfEveryRow) {
  struct Case {
    size_t rows;
    const char* ref;
  };
  // A sheet without rows still declares A1, the same as one row; the form with a colon starts at
  // two rows.
  for (Case c :
       {Case{0, "A1"}, Case{1, "A1"}, Case{2, "A1:A2"}, Case{12345, "A1:A12345"}, Case{MAX_ROWS, "A1:A1048576"}}) {
    Workbook wb;
    // The range follows the number of rows, not their content, so rows without any text are enough
    // here.
    wb.rows.assign(c.rows, NO_STRING);
    std::string xml = SheetXml(wb);
    EXPECT_EQ(OneElement(xml, "dimension").attrs["ref"], c.ref) << c.rows << " rows";
  }
}

TEST(SheetXml, EachRowHoldsOneSharedStringCellInColumnA) {
  // Texts b, a, b, (empty), c, a: table b a c; the empty text has no value.
  Workbook wb = workbookOf({"b", "a", "b", "", "c", "a"});
  std::string xml = SheetXml(wb);
  // Positions in the table, by row: row 3 repeats b and so holds 0 again. nullptr stands for the
  // empty text of row 4, which keeps its row and cell but has no v element.
  const std::vector<const char*> values = {"0", "1", "0", nullptr, "2", "1"};
  std::vector<XmlElement> rows = FindElements(xml, "row");
  // Must stop the test on a mismatch, because the loop indexes values by row.
  ASSERT_EQ(rows.size(), values.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string n = std::to_string(i + 1);
    EXPECT_EQ(rows[i].attrs["r"], n);
    std::vector<XmlElement> cells = FindElements(rows[i].inner, "c");
    ASSERT_EQ(cells.size(), 1u) << "row " << n;
    EXPECT_EQ(cells[0].attrs["r"], "A" + n);
    EXPECT_EQ(cells[0].attrs["t"], "s");
    EXPECT_EQ(cells[0].attrs.count("s"), 0u) << "cells use the default style";
    std::vector<XmlElement> v = FindElements(cells[0].inner, "v");
    if (values[i] == nullptr) {
      EXPECT_TRUE(cells[0].selfClosing) << "row " << n;
      EXPECT_TRUE(v.empty()) << "row " << n;
    } else {
      ASSERT_EQ(v.size(), 1u) << "row " << n;
      EXPECT_EQ(v[0].inner, values[i]) << "row " << n;
    }
  }
}

TEST(SheetXml, ColumnSettingsOnlyWhenThereAreRows) {
  std::string empty = SheetXml(Workbook{});
  EXPECT_TRUE(FindElements(empty, "cols").empty());
  EXPECT_TRUE(FindElements(empty, "col").empty());
  EXPECT_TRUE(FindElements(empty, "row").empty());
  // The worksheet format requires sheetData, so it stays even with nothing in it.
  EXPECT_EQ(FindElements(empty, "sheetData").size(), 1u);

  std::string one = SheetXml(workbookOf({"x"}));
  XmlElement col = OneElement(one, "col");
  EXPECT_EQ(col.attrs["min"], "1");
  EXPECT_EQ(col.attrs["max"], "1");
  EXPECT_EQ(col.attrs["width"], "9.5");
  EXPECT_EQ(col.attrs["customWidth"], "1");
  EXPECT_EQ(col.attrs["style"], "0");
}

TEST(SheetXml, RowNumbersAndValuesAcrossDigitCounts) {
  // Row numbers and string numbers around every power of ten up to a full sheet.
  Workbook wb;
  // Values fall while row numbers rise: row 1 holds 1048575 and the last row, 1048576, holds 0.
  // Mixing up the two numbers would therefore show.
  for (size_t i = 0; i < MAX_ROWS; ++i) wb.rows.push_back(static_cast<uint32_t>(MAX_ROWS - 1 - i));
  std::string xml = SheetXml(wb);
  std::vector<XmlElement> rows = FindElements(xml, "row");
  ASSERT_EQ(rows.size(), MAX_ROWS);
  // Zero-based indexes: 8 and 9 are rows 9 and 10, 98 and 99 are rows 99 and 100, where the row
  // number gains a digit.
  for (size_t i : {size_t(0), size_t(8), size_t(9), size_t(98), size_t(99), size_t(999), size_t(9999), size_t(99999),
                   size_t(999999), MAX_ROWS - 1}) {
    std::string n = std::to_string(i + 1);
    EXPECT_EQ(rows[i].attrs["r"], n);
    // at(0) throws if the cell is missing, which fails the test instead of reading past an empty
    // vector.
    XmlElement c = FindElements(rows[i].inner, "c").at(0);
    EXPECT_EQ(c.attrs["r"], "A" + n);
    EXPECT_EQ(FindElements(c.inner, "v").at(0).inner, std::to_string(MAX_ROWS - 1 - i));
  }
}

TEST(SheetXml, PiecesOfAnySizeMakeTheSamePart) {
  Workbook wb = workbookOf({"a", "", "b", "a", "c", "d", "", "e"});
  std::string whole = SheetXml(wb);
  for (size_t piece : {size_t(1), size_t(7), size_t(100), size_t(1) << 16}) {
    std::string joined;
    PartCursor cur;
    size_t calls = 0;
    while (!cur.done) {
      // A fresh string for each call, so the cursor alone has to carry the place in the part.
      std::string out;
      AppendSheetPiece(wb, cur, piece, out);
      joined += out;
      ++calls;
    }
    EXPECT_EQ(joined, whole) << "piece " << piece;
    if (piece == 1) {
      // Even a 1-byte piece must move forward, but by no more than one row at a time, so the eight
      // rows take at least eight calls.
      EXPECT_GE(calls, wb.rows.size()) << "pieces of at most one row";
    }
  }
}

}  // namespace
}  // namespace xlsx
