/*
 * Runs whole command lines through ParseCommandLine and compares four things for each: the status,
 * both output streams and the number parsed. An empty status means the program goes on; a value is
 * the status to end with, which is 0 for the version and the caller's own for help and usage
 * errors.
 */
#include "cli/program.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int USAGE = 7;  // any status the program chooses for a usage error
const char* const USAGE_TEXT = "  -n int\n    \ta number (default 5)\n  -s string\n    \ta text\n";

TEST(ParseCommandLine, HelpVersionAndFailures) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;  // none: the program goes on
    std::string out, err;
    int64_t n;  // the value parsed, when the program goes on
  };
  // Parsing stops at the first plain word, so "word -n 3" leaves n at 5. Help and version take
  // effect before the unknown -x behind them is looked at, so neither row expects a complaint
  // about it.
  const std::vector<Case> cases = {
      {{"./tool", "-n", "3", "-s", "x"}, std::nullopt, "", "", 3},
      {{}, std::nullopt, "", "", 5},  // no argument zero: nothing to parse
      {{"./tool", "word", "-n", "3"}, std::nullopt, "", "", 5},
      {{"./tool", "-h"}, USAGE, "", std::string("Usage of ./tool:\n") + USAGE_TEXT, 5},
      {{"C:\\bin\\tool.exe", "--help=1", "-x"},
       USAGE,
       "",
       std::string("Usage of C:\\bin\\tool.exe:\n") + USAGE_TEXT,
       5},
      {{"./tool", "-x"},
       USAGE,
       "",
       std::string("flag provided but not defined: -x\nUsage of ./tool:\n") + USAGE_TEXT,
       5},
      {{"./tool", "-n"}, USAGE, "", std::string("flag needs an argument: -n\nUsage of ./tool:\n") + USAGE_TEXT, 5},
      {{"./tool", "-version", "-x"}, 0, VersionLine("tool") + "\n", "", 5},
  };
  for (const Case& c : cases) {
    int64_t n = 5, defaultN = 5;
    std::string s, defaultS;
    const std::vector<FlagDef> defs = {{"n", "a number", &n, nullptr}, {"s", "a text", nullptr, &s}};
    // These point at variables of their own: a value written to n through defs leaves defaultN at
    // 5.
    const std::vector<FlagDef> defaults = {{"n", "a number", &defaultN, nullptr}, {"s", "a text", nullptr, &defaultS}};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::optional<int> status = ParseCommandLine(c.args, "tool", defs, defaults, USAGE);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // back() on an empty vector is undefined, and one row has no arguments.
    const std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(status, c.status) << shown;
    EXPECT_EQ(out, c.out) << shown;
    EXPECT_EQ(err, c.err) << shown;
    EXPECT_EQ(n, c.n) << shown;
  }
}

}  // namespace
