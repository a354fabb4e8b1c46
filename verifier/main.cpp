// qrbatch-verify: checks a finished task's output folder (workbooks, images,
// archives) and changes nothing. See README.md, "Checking a finished task".

#include "cli/program.hpp"
#include "verifier/verify_run.hpp"

int main(int argc, char** argv) { RunProgram(argc, argv, RunVerify); }
