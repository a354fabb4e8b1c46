// qrbatch-verify: checks a finished task's output folder (workbooks, images,
// archives) and changes nothing. See README.md, "Checking a finished task".

#include <cstdio>
#include <cstdlib>

#include "platform/console.hpp"
#include "verifier/verify_run.hpp"

int main(int argc, char** argv) {
  InitConsole();
  int status = RunVerify(ProgramArguments(argc, argv));
  RestoreConsole();
  std::fflush(nullptr);
  std::_Exit(status);
}
