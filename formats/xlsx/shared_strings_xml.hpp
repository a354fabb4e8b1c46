#pragma once

// The shared-string part (xl/sharedStrings.xml): every distinct non-empty
// text of the workbook once, in order of first appearance.

#include <cstddef>
#include <string>

#include "formats/xlsx/part_cursor.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"

namespace xlsx {

// Appends the next piece of the shared-string part to out: the head on the
// first call, then texts until out has grown by at least piece_nbytes, and
// the tail after the last text, which sets cur.done. Precondition: !cur.done.
void AppendSharedStringsPiece(const Workbook& wb, PartCursor& cur, size_t piece_nbytes, std::string& out);

// The whole shared-string part.
std::string SharedStringsXml(const Workbook& wb);

}  // namespace xlsx
