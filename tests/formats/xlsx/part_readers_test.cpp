// The sheet and shared-string readers fed piece by piece: any split gives
// the rows and texts of the whole part; an element longer than any the
// writer makes fails while it is fed (before it is held whole), and a part
// cut short fails at its end.

#include "formats/xlsx/part_readers.hpp"

#include "formats/xlsx/shared_strings_xml.hpp"
#include "formats/xlsx/sheet_xml.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xlsx {
namespace {

Workbook sample(size_t n) {
  Workbook wb;
  for (size_t i = 0; i < n; ++i) AppendRow(wb, i % 5 == 3 ? std::string() : "P-" + std::to_string(i % 97) + " <&>");
  return wb;
}

// Feeds xml in pieces of piece bytes (0: whole), then finishes; the first
// error, and how many bytes had been fed by then.
template <class Reader>
Error feed(Reader& r, const std::string& xml, size_t piece, size_t& fed) {
  fed = 0;
  if (piece == 0) piece = xml.size() + 1;
  for (size_t at = 0; at < xml.size(); at += piece) {
    fed = std::min(xml.size(), at + piece);
    if (Error e = r.Feed(std::string_view(xml).substr(at, piece))) return e;
  }
  return r.Finish();
}

std::vector<std::string> texts(const TextList& l) {
  std::vector<std::string> out;
  for (std::string_view t : l) out.emplace_back(t);
  return out;
}

TEST(SheetRowsReader, AnySplitGivesTheRowsOfTheWholePart) {
  const Workbook wb = sample(3000);
  const std::string sheet = SheetXml(wb);
  const std::string strings = SharedStringsXml(wb);
  // Pieces of 1 byte split every row and every tag; 61 bytes split rows at
  // shifting places; 65536 is the size the inflater hands out.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{61}, size_t{4096}, size_t{65536}, size_t{0}}) {
    std::vector<uint32_t> rows;
    SheetRowsReader r(StringCount(wb.strings), rows);
    size_t fed = 0;
    Error e = feed(r, sheet, piece, fed);
    ASSERT_FALSE(e) << piece << ": " << e.Text();
    EXPECT_EQ(rows, wb.rows) << piece;
    TextList table;
    SharedStringsReader s(table);
    e = feed(s, strings, piece, fed);
    ASSERT_FALSE(e) << piece << ": " << e.Text();
    std::vector<std::string> want;
    for (size_t i = 0; i < StringCount(wb.strings); ++i) {
      std::string t(StringAt(wb.strings, i));
      want.push_back(t);  // no text of the sample needs escaping back
    }
    EXPECT_EQ(texts(table), want) << piece;
  }
}

TEST(SheetRowsReader, OverlongElementsFailWhileFedAndCutPartsAtTheEnd) {
  const Workbook wb = sample(10);
  const std::string sheet = SheetXml(wb);
  const std::string strings = SharedStringsXml(wb);
  const size_t rowAt = sheet.find("<row r=\"4\"");
  const size_t siAt = strings.find("<si>");
  const std::string junk(size_t(4) << 20, 'x');  // no end tag anywhere in it
  struct Case {
    const char* name;
    bool sheet;
    std::string xml;
    const char* reason;
    size_t fedAtMost;  // bytes fed when the error comes (SIZE_MAX: at Finish)
  };
  const Case cases[] = {
      {"a row over the cap", true, sheet.substr(0, rowAt) + "<row r=\"4\">" + junk + "</row>", "longer than any row",
       rowAt + 4096},
      {"a row cut short", true, sheet.substr(0, rowAt + 20), "row 4", SIZE_MAX},
      {"cut after the rows", true, sheet.substr(0, sheet.find("</sheetData>") + 5), "row", SIZE_MAX},
      {"no </worksheet>", true, sheet.substr(0, sheet.size() - 3), "</worksheet>", SIZE_MAX},
      {"a head without rows", true, junk, "dimension", (size_t(64) << 10) + 4096},
      {"a tail without end", true, sheet.substr(0, sheet.find("</sheetData>") + 12) + junk, "</worksheet>",
       sheet.size() + (size_t(64) << 10) + 4096},
      {"an entry over the cap", false, strings.substr(0, siAt) + "<si><t>" + junk + "</t></si></sst>",
       "longer than any text", siAt + 32767 * 7 + 64 + 8192},
      {"an entry cut short", false, strings.substr(0, siAt + 9), "entry", SIZE_MAX},
      {"a string table without end", false, strings.substr(0, strings.size() - 6), "<si><t>", SIZE_MAX},
      {"bytes after </sst>", false, strings + "x", "after </sst>", SIZE_MAX},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{4096}, size_t{0}}) {
      if (piece == 1 && c.xml.size() > 100000) continue;  // the 4096 split shows the same
      size_t fed = 0;
      Error e;
      std::vector<uint32_t> rows;
      TextList table;
      if (c.sheet) {
        SheetRowsReader r(StringCount(wb.strings), rows);
        e = feed(r, c.xml, piece, fed);
      } else {
        SharedStringsReader r(table);
        e = feed(r, c.xml, piece, fed);
      }
      ASSERT_TRUE(e) << c.name << " in pieces of " << piece;
      EXPECT_NE(e.Text().find(c.reason), std::string::npos) << c.name << ": " << e.Text();
      if (piece != 0 && c.fedAtMost != SIZE_MAX) {
        EXPECT_LE(fed, c.fedAtMost) << c.name << " in pieces of " << piece;
      }
    }
  }
}

}  // namespace
}  // namespace xlsx
