#include "platform/console.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/native_path.hpp"
#else
#include <signal.h>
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

// One lock for everything written to the console: a line goes out whole
// even when it is longer than what a pipe takes in one write (4,096 bytes on
// Linux) and the write has to be repeated, and the status line is drawn,
// cleared and redrawn around each line without another line slipping in
// between. It also guards the status line's state.
std::mutex consoleMutex;
std::string statusText;
bool statusActive = false;

constexpr std::string_view CLEAR_LINE = "\r\x1b[K";

#ifdef _WIN32
// What InitConsole changed in the console the program shares with its
// caller, to be put back by RestoreConsole (once, also on Ctrl+C).
UINT savedOutputCp = 0;
std::atomic<bool> codePageChanged{false};
HANDLE errConsole = nullptr;
DWORD savedErrMode = 0;
std::atomic<bool> errModeChanged{false};
bool stderrShowsStatus = false;

BOOL WINAPI restoreOnBreak(DWORD) {
  RestoreConsole();
  return FALSE;  // the default handling ends the process
}
#endif

}  // namespace

void InitConsole() {
#ifdef _WIN32
  // Binary mode: the C runtime would otherwise turn every "\n" into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  DWORD outMode = 0;
  DWORD errMode = 0;
  const bool outIsConsole = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &outMode) != 0;
  const bool errIsConsole = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &errMode) != 0;
  if (!outIsConsole && !errIsConsole) return;  // pipes and files get the UTF-8 bytes as they are
  SetConsoleCtrlHandler(restoreOnBreak, TRUE);
  // A console shows the UTF-8 lines (Chinese text) only in code page 65001.
  savedOutputCp = GetConsoleOutputCP();
  if (savedOutputCp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) codePageChanged.store(true);
  if (errIsConsole) {
    // The status line is drawn with VT sequences ("\r\x1b[K"); a console
    // that cannot take them gets no status line.
    errConsole = GetStdHandle(STD_ERROR_HANDLE);
    if ((errMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
      stderrShowsStatus = true;
    } else if (SetConsoleMode(errConsole, errMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      savedErrMode = errMode;
      errModeChanged.store(true);
      stderrShowsStatus = true;
    }
  }
#else
  // A caller that stops reading standard output must not end the run: a line
  // that cannot be written is dropped, and the images, workbooks and archives
  // are still made.
  signal(SIGPIPE, SIG_IGN);
#endif
}

void RestoreConsole() {
#ifdef _WIN32
  if (codePageChanged.exchange(false)) SetConsoleOutputCP(savedOutputCp);
  if (errModeChanged.exchange(false)) SetConsoleMode(errConsole, savedErrMode);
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
  std::lock_guard lock(consoleMutex);
  if (!statusActive) {
    writeFd(1, buf);
    return;
  }
  writeFd(2, CLEAR_LINE);
  writeFd(1, buf);
  writeFd(2, statusText);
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

void WriteStderr(std::string_view bytes) {
  std::lock_guard lock(consoleMutex);
  writeFd(2, bytes);
}

bool DiagnosticRequested(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

void PrintDiagnosticLine(std::string_view line) {
  std::string buf(line);
  buf.push_back('\n');
  std::lock_guard lock(consoleMutex);
  if (statusActive) writeFd(2, CLEAR_LINE);
  writeFd(2, buf);
  if (statusActive) writeFd(2, statusText);
}

bool StderrIsTerminal() {
#ifdef _WIN32
  return stderrShowsStatus;
#else
  return ::isatty(2) == 1;
#endif
}

void SetStatusLine(std::string_view text) {
  // Drawn and marked as shown under one lock: the next standard-output line
  // clears it first, also right after its first drawing.
  std::lock_guard lock(consoleMutex);
  statusText.assign(CLEAR_LINE);
  statusText.append(text);
  writeFd(2, statusText);
  statusActive = true;
}

void ClearStatusLine() {
  std::lock_guard lock(consoleMutex);
  if (!statusActive) return;
  statusActive = false;
  writeFd(2, CLEAR_LINE);
}
