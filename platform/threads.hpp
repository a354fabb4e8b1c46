#pragma once

// Starting threads, and the processor cores they are counted against. Every
// thread either program starts is started here, so that a thread the system
// refuses (too many threads or processes, no memory) is an error value for the
// caller to act on (a fallback, or a reported problem) and never an exception
// out of a constructor, which a thread start left unguarded turns into
// std::terminate.

#include <cstdint>
#include <functional>
#include <thread>

#include "platform/error.hpp"

// Cores assumed when the system does not say how many it has.
inline constexpr int64_t FALLBACK_CORES = 4;

// The processor cores of the machine as the system counts them (logical
// processors), or FALLBACK_CORES when it does not say; at least 1.
int64_t ProcessorCores();

// The processor the calling thread runs on at this moment (0-based), or -1
// when the system does not say. Only a hint: the thread may move at once.
int CurrentProcessor();

// Starts fn on a new thread held in out, for the caller to join. out must not
// hold a joinable thread. When the system refuses the thread, fn is not run,
// out stays empty (not joinable) and the error says so ("start thread: " and
// the system's reason); nothing is thrown.
[[nodiscard]] Error StartThread(std::function<void()> fn, std::thread& out);

// Runs fn on a thread of its own that nobody waits for: it ends when fn
// returns or with the process. When the system refuses the thread, fn is not
// run and the error says so, as for StartThread.
//
// Windows builds start the thread through the C runtime and let go of its
// handle at once, instead of std::thread::detach(): MinGW-w64's winpthreads
// detaches by closing handles of threads that may be ending at that moment,
// and under that race whole processes were seen to stall (threads stuck in
// handle calls, timed waits never returning).
[[nodiscard]] Error StartBackground(std::function<void()> fn);

// For tests: the next n thread starts (of either kind, from any thread) are
// refused as the system refuses one when it has no thread to give; 0 ends a
// refusal still pending. Production code never calls it.
void RefuseThreadStartsForTest(int n);
