#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Code lines and prefixes that a listing workbook cannot carry as they are
// (formats/xlsx/cell_text.hpp, CellCarries: bytes that are not UTF-8, C0
// controls other than tab and carriage return, U+FFFE, U+FFFF). The workbook
// lists each such byte as U+FFFD while the image encodes the bytes, so the
// row is not the code: qrbatch reports a shortfall once per source file
// with such lines and once for such a prefix, and qrbatch-verify says the
// same in the same words.

// The lines of one source file that a workbook cannot carry.
struct UnlistableTally {
  uint64_t lines = 0;      // how many
  uint64_t firstLine = 0;  // the number (from 1) of the first of them; 0: none
};

// Counts line number lineNumber (from 1) of its file when a workbook cannot
// carry it (the line alone: a prefix is judged on its own).
void TallyLine(UnlistableTally& tally, uint64_t lineNumber, std::string_view line);

// Whether a workbook cannot carry prefix.
bool PrefixUnlistable(std::string_view prefix);

// The problem texts (without "[error] : "): for a source file (named as the
// program names source files elsewhere, quoted here) with such lines; for a
// prefix that cannot be carried, listed in rows rows.
std::string UnlistableLinesMessage(std::string_view file, const UnlistableTally& tally);
std::string UnlistablePrefixMessage(std::string_view prefix, uint64_t rows);
