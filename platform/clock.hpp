#pragma once

#include <cstdint>

// Wall-clock time in whole nanoseconds since 1970-01-01 00:00:00 UTC.
// Not monotonic: a change of the system clock shows up in it.
int64_t NowNs();

// Sleeps for a relative delay.
void SleepNs(int64_t delay_ns);

// A clock for measuring intervals: nanoseconds from an unspecified start,
// never going back.
int64_t MonotonicNs();

// Processor time used so far by all threads of this process, user and
// system, in nanoseconds. Its resolution is the system's: about a
// microsecond on Linux, one scheduler tick (about 15.6 ms) on Windows.
int64_t ProcessCpuNs();
