#pragma once

// The worksheet part (xl/worksheets/sheet1.xml): one string cell per row in
// column A, then the print settings.

#include <cstddef>
#include <string>

#include "formats/xlsx/part_cursor.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"

namespace xlsx {

// Appends the next piece of the sheet part to out: the head on the first
// call, then rows until out has grown by at least piece_nbytes, and the tail
// after the last row, which sets cur.done. Precondition: !cur.done and
// RowCount(wb) <= MAX_ROWS.
void AppendSheetPiece(const Workbook& wb, PartCursor& cur, size_t piece_nbytes, std::string& out);

// The whole sheet part.
std::string SheetXml(const Workbook& wb);

}  // namespace xlsx
