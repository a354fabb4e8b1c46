#pragma once

// A workbook of one sheet ("Sheet1") whose rows each hold one text cell in
// column A, kept in memory until it is saved (see xlsx_writer.hpp).
//
// Memory: one copy of every distinct text, 8 bytes of offset and about 16
// bytes of hash table per distinct text, and 4 bytes per row; for a million
// distinct 20-byte texts that is about 50 MB.

#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/xlsx/string_table.hpp"

namespace xlsx {

// Rows a sheet can hold at most (2^20).
inline constexpr uint64_t MAX_ROWS = 1048576;

// Row entry of an empty text: a string-typed cell without a value.
inline constexpr uint32_t NO_STRING = UINT32_MAX;

struct Workbook {
  StringTable strings;         // distinct non-empty texts, in order of first appearance
  std::vector<uint32_t> rows;  // row n + 1: number of its text in strings, or NO_STRING
};

// Appends a row whose cell in column A holds text, stored byte for byte (bad
// UTF-8 and characters XML cannot carry are replaced only when saving). The
// caller cuts text to CellLimitBytes first; rows past MAX_ROWS make Save fail.
void AppendRow(Workbook& wb, std::string_view text);

// Number of rows appended so far.
inline uint64_t RowCount(const Workbook& wb) { return wb.rows.size(); }

}  // namespace xlsx
