#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A run that leaves something out (a source that could not be read, a code
// without its image, a failed archive) still goes on, but must not end with
// exit status 0. Any thread reports such a shortfall here, after printing its
// console line; the run record keeps their count and the first lines.

// How many of the first shortfalls' console lines are kept.
inline constexpr size_t FIRST_SHORTFALLS_KEPT = 20;
// A kept line longer than this is cut (at a character boundary): a line
// names at most a few paths, and the record stays small.
inline constexpr size_t SHORTFALL_LINE_KEPT_BYTES = 4096;

// Records a shortfall whose console line (as printed) is line.
void ReportShortfall(std::string_view line);
bool HadShortfall();
// Shortfalls reported so far in this process.
int64_t ShortfallCount();
// The console lines of the first FIRST_SHORTFALLS_KEPT of them, in the order
// they were reported.
std::vector<std::string> FirstShortfalls();

// Prints "[error] : " + message as one line and reports a shortfall.
void PrintShortfall(std::string_view message);
