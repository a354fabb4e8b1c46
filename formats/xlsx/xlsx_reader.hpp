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

#include "formats/zip/entry_stream.hpp"
#include "formats/zip/zip_reader.hpp"
#include "platform/error.hpp"
#include "text/text_list.hpp"

namespace xlsx {

// Memory: the bytes of every distinct text, 8 bytes of offset per text and 4
// bytes per row (about 25 MB for a million distinct 13-byte texts); the parts
// themselves are never held whole (formats/xlsx/part_readers.hpp).
struct ReadBook {
  TextList strings;            // the shared-string table, in order
  std::vector<uint32_t> rows;  // per row: index into strings, or NO_STRING (empty text)
};

// Reads a workbook of file_nbytes bytes through readAt (offsets in the
// file), each part inflated and parsed piece by piece with scratch.
Error ReadWorkbookAt(uint64_t file_nbytes, const zip::ReadAtFn& readAt, zip::EntryScratch& scratch, ReadBook& book);

// Reads a whole workbook file held in memory.
Error ReadWorkbook(std::string_view file, ReadBook& book);

// Parses the shared-string part into strings.
Error ReadSharedStrings(std::string_view xml, TextList& strings);

// Parses the sheet part's rows; every string index must be below
// stringCount. Also checks the dimension (A1:A{N}, A1 for 0 or 1 rows).
Error ReadSheetRows(std::string_view xml, size_t stringCount, std::vector<uint32_t>& rows);

}  // namespace xlsx
