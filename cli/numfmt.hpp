#pragma once

#include <cstdint>
#include <string>

// Formats a double as the shortest digit string that reads back as the same
// double: plain form when the decimal exponent of the first significant digit
// lies in [-4, 6), else d.ddde±XX (at least two exponent digits).
// Examples: 7, 12.5, 0.0001, 5e-05, -1.5, 1e+06, 2.5e+06.
std::string FormatNumber(double value);

// Seconds between two wall-clock readings in nanoseconds, as printed.
std::string FormatElapsed(int64_t start_ns, int64_t end_ns);
