#pragma once

#include <cstddef>
#include <functional>

// Runs work(i, worker) for every i in [0, n) on up to threads threads (worker
// numbers 0..threads-1, each used by one thread at a time), handing out
// indexes in rising order, grain consecutive ones at a time to one worker
// (which takes them in order). The calling thread waits, calling tick()
// about four times a second, and takes part itself when the system refuses
// every thread. Returns when every index is done.
void RunParallel(size_t n, int threads, const std::function<void(size_t i, int worker)>& work,
                 const std::function<void(size_t done)>& tick, size_t grain = 1);
