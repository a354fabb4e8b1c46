/*
 * Runs a function on a detached thread, and returns an Error when the thread cannot be started.
 * Nothing joins the thread, so whatever fn refers to must stay alive until fn ends.
 */
#include "platform/background.hpp"

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <process.h>

#include <cerrno>
#else
#include <thread>
#endif

#ifdef _WIN32

namespace {

unsigned __stdcall runBackground(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return 0;
}

}  // namespace

Error StartBackground(std::function<void()> fn) {
  auto owned = std::make_unique<std::function<void()>>(std::move(fn));
  uintptr_t handle = _beginthreadex(nullptr, 0, runBackground, owned.get(), 0, nullptr);
  if (handle == 0) return Error("start thread: " + std::generic_category().message(errno));
  // Given up only once the start has succeeded; on the failure return above, owned still frees the
  // function.
  owned.release();  // the thread owns it now
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return {};
}

#else

Error StartBackground(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error& e) {
    return Error(std::string("start thread: ") + e.code().message());
  }
  return {};
}

#endif
