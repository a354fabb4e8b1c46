#pragma once

// Reader of the workbooks that xlsx::Save writes: the container must be a
// sound archive (formats/zip/zip_reader.hpp) holding exactly our parts in our
// order, the fixed parts byte for byte as we write them; the shared strings
// and the sheet are parsed in the form we write them (<si><t>..</t></si>;
// <row r="n"><c r="An" t="s"><v>k</v></c></row>), rows numbered 1, 2, ...
// without gaps. Text is unescaped the way spreadsheet readers do it (XML
// entities and character references, then "_xHHHH_"), so a row's text is
// what a reader of the workbook sees. Any damage is an error; no input makes
// the reader read out of bounds or loop without end.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace xlsx {

struct ReadBook {
  std::vector<std::string> strings;  // the shared-string table, in order
  std::vector<uint32_t> rows;        // per row: index into strings, or NO_STRING (empty text)
};

// Reads a whole workbook file held in memory.
Error ReadWorkbook(std::string_view file, ReadBook& book);

// Parses the shared-string part into strings.
Error ReadSharedStrings(std::string_view xml, std::vector<std::string>& strings);

// Parses the sheet part's rows; every string index must be below
// stringCount. Also checks the dimension (A1:A{N}, A1 for 0 or 1 rows).
Error ReadSheetRows(std::string_view xml, size_t stringCount, std::vector<uint32_t>& rows);

}  // namespace xlsx
