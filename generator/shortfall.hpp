#pragma once

#include <string_view>

// A run that leaves something out (a source that could not be read, a code
// without its image, a failed archive) still goes on, but must not end with
// exit status 0. Any thread reports such a shortfall here, after printing its
// "[error] : " line.
void ReportShortfall();
bool HadShortfall();

// Prints "[error] : " + message as one line and reports a shortfall.
void PrintShortfall(std::string_view message);
