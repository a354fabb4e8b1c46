#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "verifier/source_check.hpp"

// Source lines and a prefix that a workbook cannot carry
// (generator/unlistable.hpp): qrbatch lists their bytes as U+FFFD, reports
// a shortfall once per source file (and once for the prefix: see
// verifier/prefix_cause.hpp) and encodes the original bytes in the image,
// named after them. The verification says the same, once, and checks such
// a row's image against the bytes qrbatch encoded, not against the row.

// Reports, once per source file, its taken lines that a workbook cannot
// carry, in qrbatch's words (the file named relative to the source folder).
// Returns how many such lines there are in all.
uint64_t ReportUnlistableLines(const SourceLines& src, const ReportProblem& report);

// The text the image of each row holds (prefix + code, as qrbatch encoded
// it) where the workbook lists it otherwise.
struct ImageTexts {
  std::string prefix;        // -prefix
  std::string listedPrefix;  // as a workbook lists it: prefix itself when it is carried
  SourceLines src;           // kept only when some taken line cannot be carried
  bool any = false;          // some row may list its text otherwise
};

// src: the source when it was compared and holds lines a workbook cannot
// carry (its lines are moved in and kept), else null.
ImageTexts MakeImageTexts(std::string_view prefix, SourceLines* src);

// The text the image of row (from 0, across the workbooks), listed as
// rowText, holds: prefix + its source line when the row lists that line the
// way a workbook can (with U+FFFD), prefix + the rest of a row that begins
// with the listed form of a prefix a workbook cannot carry, else rowText
// itself. A made text is kept in scratch.
std::string_view ImageTextOfRow(const ImageTexts& t, size_t row, std::string_view rowText, std::string& scratch);
