// The workbook reader's XML parsers on arbitrary text: the first piece is the
// shared-string part, the rest the sheet. Neither may crash, read out of
// bounds or hang; every row the sheet parser accepts refers to a string that
// exists.

#include <string>
#include <vector>

#include "formats/xlsx/xlsx_reader.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const std::string stringsXml(in.Piece());
  const std::string sheetXml(reinterpret_cast<const char*>(in.data), in.size);
  std::vector<std::string> strings;
  (void)xlsx::ReadSharedStrings(stringsXml, strings);
  std::vector<uint32_t> rows;
  if (!xlsx::ReadSheetRows(sheetXml, strings.size(), rows)) {
    for (uint32_t k : rows) FUZZ_CHECK(k == xlsx::NO_STRING || k < strings.size(), "row refers to string %u", k);
  }
  xlsx::ReadBook book;
  (void)xlsx::ReadWorkbook(std::string_view(reinterpret_cast<const char*>(data), size), book);
  return 0;
}
