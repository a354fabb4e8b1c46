#pragma once

#include <cstdint>

// How many threads a pool should run when each piece of its work is partly
// processor time (encoding, compressing) and partly file calls that may wait
// for the storage: an antivirus scan of every new file on close, a round trip
// to a network share per open and close. Waiting threads leave the cores
// idle, so such storage needs many calls in flight; on fast local storage the
// file calls are processor time too, and threads beyond one per core only
// contend (bench/README.md has the measurements).
// No fixed count suits both, so the pool's owner measures and adjusts:
//
// Every GAUGE_INTERVAL_NS the owner takes a sample (the process's processor
// time, the items finished so far, whether work waited for the pool) and
// calls GaugeStep, which says how many threads to run from now on:
// - Grow while work waits for the pool and the cores are not busy (process
//   utilisation below GROW_BELOW): the threads are waiting in file calls.
//   The step aims at the count that would keep the cores busy (threads x
//   GROW_TARGET / utilisation), at most MAX_GROWTH times the count, within
//   the ceiling. A growth is a trial: unless the next interval finishes at
//   least TRIAL_GAIN more items per second than the best of the last
//   GROWTH_HISTORY intervals before it (one interval's rate swings by more
//   than the gain on a busy machine, so a growth measured against a slow
//   one would be kept by chance, and a pool grown that way to hundreds of
//   threads on fast storage spends its time on its lock; the history spans
//   a second because a stall of the storage, such as a journal commit that
//   every file call waits for, makes several intervals in a row slow, and
//   the first normal interval after them would keep a growth tried during
//   it), the count goes
//   back and growth pauses for a number of intervals that doubles with each
//   failed trial (at most MAX_HOLD). This is what keeps the count down when the cores are
//   idle for another reason (another busy process, a lock in the kernel).
// - Shrink by 1/SHRINK_DIVISOR (never below the floor) while the cores are
//   saturated (utilisation above SHRINK_ABOVE): fewer threads still keep
//   them busy and each extra thread costs switching.
// - Otherwise, once the count above the floor has stood for REVISIT
//   intervals, try half of it (never below the floor). A growth kept while
//   another process held the cores, or by a lucky interval, would stay for
//   the rest of the run without this, and a pool of a hundred threads on
//   fast storage works far slower than one of two. The half is kept
//   unless the next interval loses more than the trial's gain against the
//   best of the last RATE_HISTORY intervals; then the count goes back and the next try
//   waits twice as long (at most MAX_REVISIT intervals), so that storage
//   that needs the threads loses one interval's worth of work ever more
//   rarely.
//
// The processor time of a sample is the whole process's, not the pool's:
// ProcessCpuNs (platform/clock.hpp) sums every thread's user and system time
// (CLOCK_PROCESS_CPUTIME_ID on Linux, GetProcessTimes on Windows). Besides
// the pool's own threads it holds the scan, the archive writer, the heartbeat
// and, on a rerun, the background deletion of the previous output: its
// coordinating thread and up to DELETION_THREADS (frontend/old_output.cpp)
// listing folders and removing files, work done mostly in the kernel and so
// counted as system time (deleting 40,000 empty files on four threads took
// about 0.4 s of the process's processor time while the sampling thread
// itself used 0.3 ms). While a deletion runs, the cores thus look busier
// than the pool makes them: the gauge grows the pool less and shrinks it
// sooner. Time that a thread spends waiting (a deletion's removal waiting
// for the disk or a virus scanner) is no processor time and counts nowhere.
//
// Pure arithmetic on the samples given: no clock, no threads.

inline constexpr int64_t GAUGE_INTERVAL_NS = 50'000'000;
inline constexpr double GROW_BELOW = 0.85;
inline constexpr double GROW_TARGET = 0.95;
inline constexpr double SHRINK_ABOVE = 0.97;
inline constexpr int64_t SHRINK_DIVISOR = 16;
// Utilisation is taken as at least this when the growth is worked out (a
// pool that used no processor time at all would otherwise aim at infinity).
inline constexpr double MIN_UTILISATION = 1e-3;
inline constexpr double MAX_GROWTH = 8.0;
inline constexpr double TRIAL_GAIN = 1.10;
inline constexpr int64_t MAX_HOLD = 64;
inline constexpr int RATE_HISTORY = 3;
inline constexpr int GROWTH_HISTORY = 20;
inline constexpr int64_t REVISIT = 20;
inline constexpr int64_t MAX_REVISIT = 640;

struct GaugeSample {
  int64_t wallNs = 0;     // a monotonic clock
  int64_t cpuNs = 0;      // the process's processor time
  uint64_t finished = 0;  // items finished so far
  bool backlog = false;   // work waited for the pool during the interval
};

// The fields are read by the owner and changed only through the functions
// below, which keep 1 <= floor <= threads <= ceiling.
struct Gauge {
  int64_t cores = 1;    // processor cores of the machine
  int64_t floor = 1;    // the fewest threads
  int64_t ceiling = 1;  // the most threads
  int64_t threads = 1;  // the count to run now

  bool primed = false;  // a first sample has been taken
  GaugeSample last;
  double rates[GROWTH_HISTORY] =
      {};                     // items per second of the last intervals, newest at (rateCount - 1) % GROWTH_HISTORY
  int64_t rateCount = 0;      // intervals measured so far
  int64_t trialFrom = 0;      // the count before a growth on trial; 0: none
  double rateBefore = 0;      // items per second before that growth
  int64_t hold = 0;           // intervals left before growth is tried again
  int64_t holdLength = 1;     // the pause after the next failed trial
  int64_t shrinkFrom = 0;     // the count before a halving on trial; 0: none
  int64_t standing = 0;       // intervals the count has stood since it last changed
  int64_t revisit = REVISIT;  // the intervals it stands before a halving is tried
};

// A gauge that starts at floor threads; 1 <= floor <= ceiling, cores >= 1.
Gauge MakeGauge(int64_t cores, int64_t floor, int64_t ceiling);

// True when the interval since the last sample has passed (or none was taken).
bool GaugeDue(const Gauge& g, int64_t wallNs);

// Takes the sample s (taken now) and returns the thread count to run from
// now on (also left in g.threads), always within [floor, ceiling].
int64_t GaugeStep(Gauge& g, const GaugeSample& s);

// The system refused a thread while `running` threads run: the count is
// running from now on and never grows past it (floor, count and ceiling are
// each at most running, at least 1).
void GaugeRefused(Gauge& g, int64_t running);
