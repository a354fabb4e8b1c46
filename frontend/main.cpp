// qrbatch: turns batches of codes into QR code images, listing workbooks and
// archives. See README.md for the command line.

#include <cstdio>
#include <cstdlib>

#include "frontend/run.hpp"
#include "platform/console.hpp"

int main(int argc, char** argv) {
  InitConsole();
  int status = RunTool(ProgramArguments(argc, argv));
  RestoreConsole();
  std::fflush(nullptr);
  // The heartbeat and any workers still running end with the process; no
  // static destructors run under their feet.
  std::_Exit(status);
}
