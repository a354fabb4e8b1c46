/*
 * Gives wall-clock, steady and processor time as 64-bit nanosecond counts, and sleeps; only
 * processor time needs a separate system call per platform.
 */
#include "platform/clock.hpp"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

int64_t NowNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

void SleepNs(int64_t delay_ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(delay_ns)); }

int64_t MonotonicNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

#ifdef _WIN32

// A failed query gives 0, so a later reading can be below an earlier one.
int64_t ProcessCpuNs() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& t) {
    return (static_cast<int64_t>(t.dwHighDateTime) << 32) | static_cast<int64_t>(t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 100;  // FILETIME counts 100 ns
}

#else

int64_t ProcessCpuNs() {
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
  // The seconds are widened before multiplying, so the product is computed in 64 bits: 2 s and 5
  // ns give 2000000005.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

#endif
