#pragma once

#include <memory>

// The live progress line for people: shown on standard error only when it is
// an interactive terminal (codes taken, images written, rate, elapsed time,
// then the packaging phase), refreshed a few times per second and cleared at
// the end. Nothing at all is shown when standard error is not a terminal, or
// when the system refuses the thread that draws it (the run goes on).

enum class ProgressPhase { Generating, Packaging };

struct ProgressState;
struct ProgressDisplay {
  std::shared_ptr<ProgressState> state;  // null when nothing is shown
};

struct GenerationCounts;

// Shows counts (the run's, read while it goes on) until StopProgress.
ProgressDisplay StartProgress(std::shared_ptr<const GenerationCounts> counts);
void SetProgressPhase(ProgressDisplay& p, ProgressPhase phase);
// Stops refreshing and clears the line.
void StopProgress(ProgressDisplay& p);
