#include "platform/console.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/native_path.hpp"
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace {

void writeFd(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
#ifdef _WIN32
    int n = _write(fd, p, static_cast<unsigned>(left));
#else
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n <= 0) return;  // nothing sensible to do when the console is gone
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// The status line: guarded by statusMutex; statusActive lets PrintLine skip
// the lock when no status line is shown.
std::mutex statusMutex;
std::string statusText;
std::atomic<bool> statusActive{false};

constexpr std::string_view CLEAR_LINE = "\r\x1b[K";

#ifdef _WIN32
UINT savedOutputCp = 0;
bool codePageChanged = false;
#endif

}  // namespace

void InitConsole() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  DWORD mode = 0;
  bool outConsole = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  bool errConsole = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  if (outConsole || errConsole) {
    savedOutputCp = GetConsoleOutputCP();
    if (savedOutputCp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) codePageChanged = true;
  }
#endif
}

void RestoreConsole() {
#ifdef _WIN32
  if (codePageChanged) SetConsoleOutputCP(savedOutputCp);
  codePageChanged = false;
#endif
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int n = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wargv != nullptr) {
    for (int i = 0; i < n; ++i) args.push_back(WideToUtf8(wargv[i]));
    LocalFree(wargv);
  }
#else
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
#endif
  return args;
}

namespace {

void writeStdoutLine(const std::string& buf) {
  if (!statusActive.load(std::memory_order_acquire)) {
    writeFd(1, buf);
    return;
  }
  std::lock_guard lock(statusMutex);
  writeFd(2, CLEAR_LINE);
  writeFd(1, buf);
  if (statusActive.load(std::memory_order_relaxed)) writeFd(2, statusText);
}

}  // namespace

void PrintLine(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  writeStdoutLine(buf);
}

void PrintLine(std::initializer_list<std::string_view> operands) {
  std::string buf;
  bool first = true;
  for (std::string_view op : operands) {
    if (!first) buf.push_back(' ');
    buf.append(op);
    first = false;
  }
  buf.push_back('\n');
  writeStdoutLine(buf);
}

void WriteStderr(std::string_view bytes) { writeFd(2, bytes); }

bool StderrIsTerminal() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
  return ::isatty(2) == 1;
#endif
}

void SetStatusLine(std::string_view text) {
  std::lock_guard lock(statusMutex);
  statusText.assign(CLEAR_LINE);
  statusText.append(text);
  writeFd(2, statusText);
  statusActive.store(true, std::memory_order_release);
}

void ClearStatusLine() {
  std::lock_guard lock(statusMutex);
  if (!statusActive.load(std::memory_order_relaxed)) return;
  statusActive.store(false, std::memory_order_release);
  writeFd(2, CLEAR_LINE);
}
