// qrbatch: turns batches of codes into QR code images, listing workbooks and
// archives. See README.md for the command line.

#include "cli/program.hpp"
#include "frontend/run.hpp"

int main(int argc, char** argv) { RunProgram(argc, argv, RunTool); }
