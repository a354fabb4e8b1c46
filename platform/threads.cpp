#include "platform/threads.hpp"

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <process.h>

#include <cerrno>
#else
#include <sched.h>
#endif

namespace {

std::atomic<int> refusalsForTest{0};

// Takes one of the refusals a test asked for, if any is left.
bool refusedForTest() {
  int n = refusalsForTest.load(std::memory_order_relaxed);
  while (n > 0 && !refusalsForTest.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
  return n > 0;
}

Error refused(const std::error_code& why) { return Error("start thread: " + why.message()); }

Error refusedForTestError() { return refused(std::make_error_code(std::errc::resource_unavailable_try_again)); }

}  // namespace

void RefuseThreadStartsForTest(int n) { refusalsForTest.store(n < 0 ? 0 : n, std::memory_order_relaxed); }

int64_t ProcessorCores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? FALLBACK_CORES : static_cast<int64_t>(cores);
}

int CurrentProcessor() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessorNumber());
#else
  return sched_getcpu();
#endif
}

// std::thread reports a refused thread (pthread_create, or _beginthreadex
// under MSVC, failing) as std::system_error, and the memory for what it hands
// the thread as std::bad_alloc.
Error StartThread(std::function<void()> fn, std::thread& out) {
  if (refusedForTest()) return refusedForTestError();
  try {
    out = std::thread(std::move(fn));
  } catch (const std::system_error& e) {
    return refused(e.code());
  } catch (const std::bad_alloc&) {
    return refused(std::make_error_code(std::errc::not_enough_memory));
  }
  return {};
}

#ifdef _WIN32

namespace {

unsigned __stdcall runBackground(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return 0;
}

}  // namespace

// _beginthreadex reports a refused thread by 0 and errno (EAGAIN: too many
// threads; EINVAL; EACCES: no resources).
Error StartBackground(std::function<void()> fn) {
  if (refusedForTest()) return refusedForTestError();
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(std::move(fn));
  } catch (const std::bad_alloc&) {
    return refused(std::make_error_code(std::errc::not_enough_memory));
  }
  uintptr_t handle = _beginthreadex(nullptr, 0, runBackground, owned.get(), 0, nullptr);
  if (handle == 0) return refused(std::error_code(errno, std::generic_category()));
  owned.release();  // the thread owns it now
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return {};
}

#else

Error StartBackground(std::function<void()> fn) {
  std::thread t;
  if (Error e = StartThread(std::move(fn), t)) return e;
  t.detach();
  return {};
}

#endif
