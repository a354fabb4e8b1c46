#pragma once

#include <cstdint>

// Wall-clock time in whole nanoseconds since 1970-01-01 00:00:00 UTC.
// Not monotonic: a change of the system clock shows up in it.
int64_t NowNs();

// Sleeps for a relative delay.
void SleepNs(int64_t delay_ns);
