/*
 * Steers a thread count by experiment: a step turns the difference between two samples into a rate
 * and a utilisation, settles the trial left by the step before, and may then start another. Growth
 * and halving can share rateBefore because trialFrom and shrinkFrom are not both set at once.
 */
#include "generator/thread_gauge.hpp"

#include <algorithm>
#include <cmath>

Gauge MakeGauge(int64_t cores, int64_t floor, int64_t ceiling) {
  Gauge g;
  g.cores = std::max<int64_t>(cores, 1);
  g.floor = std::max<int64_t>(floor, 1);
  g.ceiling = std::max(ceiling, g.floor);
  g.threads = g.floor;
  return g;
}

bool GaugeDue(const Gauge& g, int64_t wallNs) { return !g.primed || wallNs - g.last.wallNs >= GAUGE_INTERVAL_NS; }

namespace {

// Items per second of the best of the last n intervals measured (n at
// most GROWTH_HISTORY).
double bestRecent(const Gauge& g, int64_t n) {
  double best = 0;
  for (int64_t k = 1; k <= std::min(n, g.rateCount); ++k) {
    // The limit on k keeps slots not yet filled out of the result.
    best = std::max(best, g.rates[(g.rateCount - k) % GROWTH_HISTORY]);
  }
  return best;
}

}  // namespace

int64_t GaugeStep(Gauge& g, const GaugeSample& s) {
  // Without elapsed time the rate would divide by zero, so the sample only becomes the new
  // baseline and a pending trial stays pending.
  if (!g.primed || s.wallNs <= g.last.wallNs) {
    g.primed = true;
    g.last = s;
    return g.threads;
  }
  const double seconds = static_cast<double>(s.wallNs - g.last.wallNs) / 1e9;
  const double rate = static_cast<double>(s.finished - g.last.finished) / seconds;
  const double utilisation =
      static_cast<double>(std::max<int64_t>(s.cpuNs - g.last.cpuNs, 0)) / 1e9 / seconds / static_cast<double>(g.cores);
  g.last = s;
  g.rates[g.rateCount++ % GROWTH_HISTORY] = rate;
  // Read before the decrement, so a hold of 1 still blocks growth in this step.
  const bool held = g.hold > 0;
  if (held) --g.hold;

  if (g.shrinkFrom != 0) {
    const int64_t from = g.shrinkFrom;
    g.shrinkFrom = 0;
    g.standing = 0;
    // With rateBefore 110, a rate of 99 restores the old count (108.9 < 110) while 101 keeps the
    // half.
    if (rate * TRIAL_GAIN < g.rateBefore) {
      // The threads were needed: back, and wait longer before the next try.
      g.threads = from;
      g.revisit = std::min(g.revisit * 2, MAX_REVISIT);
    } else {
      g.revisit = REVISIT;
    }
    return g.threads;
  }

  if (g.trialFrom != 0) {
    const int64_t from = g.trialFrom;
    g.trialFrom = 0;
    if (rate < g.rateBefore * TRIAL_GAIN) {
      // The extra threads did not pay: back to the count before, and wait
      // longer each time before trying again.
      g.threads = from;
      g.hold = g.holdLength;  // this many intervals pass before growth is tried again
      g.holdLength = std::min(g.holdLength * 2, MAX_HOLD);
      return g.threads;
    }
    // A growth that paid falls through, so this same step may grow again.
    g.holdLength = 1;
    g.standing = 0;
  }

  if (s.backlog && utilisation < GROW_BELOW && !held && g.threads < g.ceiling) {
    // Ceiling permitting, 4 threads at utilisation 0.5 want 7.6 and get 8; at 0.05 they want 76
    // but get 32.
    const double want = static_cast<double>(g.threads) * GROW_TARGET / std::max(utilisation, MIN_UTILISATION);
    const double capped = std::min(want, static_cast<double>(g.threads) * MAX_GROWTH);
    const int64_t next = std::min(g.ceiling, std::max(g.threads + 1, static_cast<int64_t>(std::ceil(capped))));
    g.trialFrom = g.threads;
    g.rateBefore = bestRecent(g, GROWTH_HISTORY);
    g.threads = next;
  } else if (utilisation > SHRINK_ABOVE && g.threads > g.floor) {
    g.threads = std::max(g.floor, g.threads - std::max<int64_t>(1, g.threads / SHRINK_DIVISOR));
    g.standing = 0;
  } else if (g.threads > g.floor && ++g.standing >= g.revisit) {
    g.shrinkFrom = g.threads;
    g.rateBefore = bestRecent(g, RATE_HISTORY);
    g.threads = std::max(g.floor, g.threads / 2);
  }
  return g.threads;
}

void GaugeRefused(Gauge& g, int64_t running) {
  const int64_t n = std::max<int64_t>(running, 1);
  g.threads = std::min(g.threads, n);
  g.ceiling = std::min(g.ceiling, n);
  // The floor drops too, or it could exceed the new count.
  g.floor = std::min(g.floor, n);
}
