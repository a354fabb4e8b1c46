#pragma once

// XLSX writer for one sheet ("Sheet1") of text cells in column A, one cell per
// row, every cell a shared string. Rows are held compactly in memory until the
// workbook is saved; the container is written with formats/zip.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/xlsx/xlsx_workbook.hpp"
#include "platform/error.hpp"

namespace xlsx {

// The most characters (UTF-16 code units) a spreadsheet cell holds.
inline constexpr size_t MAX_CELL_CHARS = 32767;

// Number of bytes of the longest prefix of text that fits in one cell: cut at
// a character boundary, at most MAX_CELL_CHARS UTF-16 code units, where a
// character above U+FFFF counts two and each byte that is not part of
// well-formed UTF-8 counts one (it is saved as U+FFFD). text.size() when the
// whole text fits.
size_t CellLimitBytes(std::string_view text);

// Writes the workbook as an XLSX file at path (created or truncated,
// permission bits 0666). What a reader sees:
// - one visible, selected sheet "Sheet1" (id 1), no defined names;
// - row n holds cell An, of the shared-string type; equal texts are stored
//   once, in order of first appearance; an empty text is a string-typed cell
//   without value; the dimension is A1:A{N} (A1 for 0 or 1 rows);
// - one cell style (Verdana 12, General, no fill, no borders, horizontal
//   general, vertical bottom), column A 9.5 wide (no column settings without
//   rows), default row height 12.85;
// - grid lines and headings shown, zoom 100, active cell A1; A4 portrait,
//   scale 100, first page 1, down then over, margins 0.7875 / 1.05277777777778
//   inch, header (sheet name) and footer ("Page" and number) centred in Times
//   New Roman 12;
// - document properties without author, title or dates, total time 0,
//   application "qrbatch".
// A save that fails part-way may leave an incomplete file behind.
Error Save(const Workbook& wb, const std::string& path);

}  // namespace xlsx
