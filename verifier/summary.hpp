#pragma once

#include <cstdint>
#include <string>

#include "verifier/report.hpp"

// The closing lines of every verification that checked something, the same
// in every path:
//   [未与源文件核对：...]                        (with -outputsOnly)
//   完成校验工作，发现问题：N个，耗时： S s
//   校验通过（发现问题：0个） | 校验未通过（发现问题：N个）
// S is the elapsed time in seconds, never with an exponent.

// Seconds between two NowNs() readings as printed: the shortest form that
// reads back the same, written out without an exponent ("0.000038252").
std::string ElapsedSeconds(int64_t startNs, int64_t endNs);

// Prints the closing lines above.
void PrintClosing(int64_t problems, int64_t startNs, bool outputsOnly);

// The lines of what was checked, before the closing lines: workbooks and
// rows, images not checked, with a prefix (images) images read back and
// codes without an image, archive entries.
void PrintSummary(const ReportCounts& c, bool images);
