#include "platform/background.hpp"

#include <memory>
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

void StartBackground(std::function<void()> fn) {
  auto owned = std::make_unique<std::function<void()>>(std::move(fn));
  uintptr_t handle = _beginthreadex(nullptr, 0, runBackground, owned.get(), 0, nullptr);
  if (handle == 0) throw std::system_error(errno, std::generic_category(), "start thread");
  owned.release();  // the thread owns it now
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

#else

void StartBackground(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

#endif
