#include "verifier/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/background.hpp"

namespace {

struct Shared {
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex mu;
  std::condition_variable finished;
  int running = 0;
};

void drain(Shared& s, size_t n, int worker, const std::function<void(size_t, int)>& work) {
  for (size_t i; (i = s.next.fetch_add(1)) < n;) {
    work(i, worker);
    s.done.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

void RunParallel(size_t n, int threads, const std::function<void(size_t, int)>& work,
                 const std::function<void(size_t)>& tick) {
  auto s = std::make_shared<Shared>();
  threads = std::max(1, static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), std::max<size_t>(n, 1))));
  for (int w = 0; w < threads; ++w) {
    {
      std::lock_guard lock(s->mu);
      ++s->running;
    }
    Error e = StartBackground([s, n, w, &work] {
      drain(*s, n, w, work);
      std::lock_guard lock(s->mu);
      if (--s->running == 0) s->finished.notify_all();
    });
    if (e) {
      // No more threads to be had: go on with those that started.
      std::lock_guard lock(s->mu);
      --s->running;
      if (w == 0) {
        drain(*s, n, 0, work);  // none at all: this thread does it
      }
      break;
    }
  }
  std::unique_lock lock(s->mu);
  while (!s->finished.wait_for(lock, std::chrono::milliseconds(250), [&] { return s->running == 0; })) {
    lock.unlock();
    tick(s->done.load(std::memory_order_relaxed));
    lock.lock();
  }
}
