#pragma once

#include <functional>

#include "platform/error.hpp"

// Runs fn on a thread of its own that nobody waits for: it ends when fn
// returns or with the process. When the system refuses a thread (too many
// threads or processes, no memory), fn is not run and an error saying so is
// returned; nothing is thrown.
//
// Windows builds start the thread through the C runtime and let go of its
// handle at once, instead of std::thread::detach(): MinGW-w64's winpthreads
// detaches by closing handles of threads that may be ending at that moment,
// and under that race whole processes were seen to stall (threads stuck in
// handle calls, timed waits never returning).
[[nodiscard]] Error StartBackground(std::function<void()> fn);
