// The workbook reader's XML parsers on arbitrary text: the first piece is the
// shared-string part, the rest the sheet. Neither may crash, read out of
// bounds or hang; every row the sheet parser accepts refers to a string that
// exists. Fed in small pieces, the parsers give the same rows and errors as
// fed whole.

#include <string>
#include <vector>

#include "formats/xlsx/part_readers.hpp"
#include "formats/xlsx/xlsx_reader.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const std::string stringsXml(in.Piece());
  const std::string sheetXml(reinterpret_cast<const char*>(in.data), in.size);
  TextList strings;
  (void)xlsx::ReadSharedStrings(stringsXml, strings);
  std::vector<uint32_t> rows;
  const Error whole = xlsx::ReadSheetRows(sheetXml, strings.size(), rows);
  if (!whole) {
    for (uint32_t k : rows) FUZZ_CHECK(k == xlsx::NO_STRING || k < strings.size(), "row refers to string %u", k);
  }
  std::vector<uint32_t> pieceRows;
  xlsx::SheetRowsReader reader(strings.size(), pieceRows);
  Error pieces;
  for (size_t at = 0; at < sheetXml.size() && !pieces; at += 7)
    pieces = reader.Feed(std::string_view(sheetXml).substr(at, 7));
  if (!pieces) pieces = reader.Finish();
  FUZZ_CHECK(static_cast<bool>(pieces) == static_cast<bool>(whole), "pieces and whole disagree on the sheet");
  if (!whole) FUZZ_CHECK(pieceRows == rows, "pieces and whole give other rows");
  xlsx::ReadBook book;
  (void)xlsx::ReadWorkbook(std::string_view(reinterpret_cast<const char*>(data), size), book);
  return 0;
}
