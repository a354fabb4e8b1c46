#pragma once

// XLSX writer for one sheet ("Sheet1") of text cells in column A, one cell per
// row, every cell a shared string. Rows are held compactly in memory until the
// workbook is saved; the container is written with formats/zip.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace xlsx {

// The most characters (UTF-16 code units) a spreadsheet cell holds.
inline constexpr size_t MAX_CELL_CHARS = 32767;

struct Workbook;  // defined by the writer; see xlsx_workbook.hpp (TODO)

// Number of bytes of a prefix of text that fits in one cell (cut at a
// character boundary); text.size() when the whole text fits.
size_t CellLimitBytes(std::string_view text);

}  // namespace xlsx
