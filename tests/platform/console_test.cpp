#include "platform/console.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Sets the standard handles for one test and puts the old ones back.
struct StdHandles {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  ~StdHandles() {
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
  }
};

// The process's console in code page 437. Under Wine there is a usable
// console only when the program runs on a terminal (scripts/winlane runs
// these cases once more under `script`); elsewhere they are skipped.
class ConsoleCodePage : public testing::Test {
 protected:
  void SetUp() override {
    console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE && AllocConsole()) {
      ownConsole = true;
      console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    }
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) GTEST_SKIP() << "no usable console";
    savedCp = GetConsoleOutputCP();
    ASSERT_TRUE(SetConsoleOutputCP(437));
    ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
  }
  void TearDown() override {
    if (pipeRead != nullptr) CloseHandle(pipeRead);
    if (pipeWrite != nullptr) CloseHandle(pipeWrite);
    if (savedCp != 0) SetConsoleOutputCP(savedCp);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    if (ownConsole) FreeConsole();
  }
  bool ownConsole = false;
  HANDLE console = INVALID_HANDLE_VALUE;
  UINT savedCp = 0;
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  StdHandles saved;
};

TEST_F(ConsoleCodePage, PipesLeaveTheConsoleAlone) {
  SetStdHandle(STD_OUTPUT_HANDLE, pipeWrite);
  SetStdHandle(STD_ERROR_HANDLE, pipeWrite);
  InitConsole();
  EXPECT_EQ(GetConsoleOutputCP(), 437u);
  EXPECT_FALSE(StderrIsTerminal());
  RestoreConsole();
  EXPECT_EQ(GetConsoleOutputCP(), 437u);
}

TEST_F(ConsoleCodePage, Utf8WhileRunningThenRestored) {
  // Output piped to a caller, standard error on the console: the console
  // still shows the run's messages, so it switches too.
  SetStdHandle(STD_OUTPUT_HANDLE, pipeWrite);
  SetStdHandle(STD_ERROR_HANDLE, console);
  InitConsole();
  EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
  EXPECT_TRUE(StderrIsTerminal());  // the status line may be drawn
  RestoreConsole();
  EXPECT_EQ(GetConsoleOutputCP(), 437u);
  RestoreConsole();  // a second call changes nothing
  EXPECT_EQ(GetConsoleOutputCP(), 437u);

  SetStdHandle(STD_OUTPUT_HANDLE, console);
  SetStdHandle(STD_ERROR_HANDLE, pipeWrite);
  InitConsole();
  EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
  RestoreConsole();
  EXPECT_EQ(GetConsoleOutputCP(), 437u);
}

}  // namespace
