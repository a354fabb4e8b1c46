/*
 * Tests integer parsing alone, then whole argument lists, then the usage text of a switch. The
 * integer table expects either a value or the ending of a reason, never both. Each argument list
 * is parsed into fresh targets, so nothing set by one row reaches the next.
 */
#include "cli/flags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct IntCase {
  const char* in;
  bool ok;
  int64_t value;    // when ok
  const char* why;  // when not ok: the reason's ending
};

TEST(ParseInteger, Forms) {
  // A leading 0 selects octal, so "010" is 8, while "08" is a syntax error because 8 is no octal
  // digit. The row of twenty nines and an x expects a range error: the overflow outranks the bad
  // character after it.
  const std::vector<IntCase> cases = {
      {"0", true, 0, ""},
      {"42", true, 42, ""},
      {"+7", true, 7, ""},
      {"-5", true, -5, ""},
      {"0x1F", true, 31, ""},
      {"0X1f", true, 31, ""},
      {"-0x10", true, -16, ""},
      {"010", true, 8, ""},
      {"00", true, 0, ""},
      {"9223372036854775807", true, INT64_MAX, ""},
      {"-9223372036854775808", true, INT64_MIN, ""},
      {"0x7fffffffffffffff", true, INT64_MAX, ""},
      {"9223372036854775808", false, 0, "value out of range"},
      {"-9223372036854775809", false, 0, "value out of range"},
      {"0x8000000000000000", false, 0, "value out of range"},
      {"99999999999999999999x", false, 0, "value out of range"},
      {"08", false, 0, "invalid syntax"},
      {"09", false, 0, "invalid syntax"},
      {"1.5", false, 0, "invalid syntax"},
      {"", false, 0, "invalid syntax"},
      {"-", false, 0, "invalid syntax"},
      {"0x", false, 0, "invalid syntax"},
      {" 1", false, 0, "invalid syntax"},
      {"1_000", false, 0, "invalid syntax"},
      {"0b101", false, 0, "invalid syntax"},
      {"0o17", false, 0, "invalid syntax"},
      {"++1", false, 0, "invalid syntax"},
  };
  for (const auto& c : cases) {
    // No row expects 12345, so a success that never writes v fails the comparison.
    int64_t v = 12345;
    std::string reason;
    bool ok = ParseInteger(c.in, v, reason);
    EXPECT_EQ(ok, c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.in;
    } else {
      EXPECT_EQ(reason, std::string("ParseInt: parsing \"") + c.in + "\": " + c.why);
    }
  }
}
}  // namespace

TEST(ParseFlags, SwitchesTakeNoArgumentUnlessAttached) {
  struct Case {
    std::vector<std::string> args;
    ParseStatus status;
    bool on;
    int64_t n;
    std::string message;
  };
  // A bare switch does not take the next word as its value: in "-on word -n 1" parsing ends at
  // "word" with status Ok, and n stays 0. When a switch is repeated, the last one counts.
  const std::vector<Case> cases = {
      {{"-on", "-n", "3"}, ParseStatus::Ok, true, 3, ""},
      {{"--on=true"}, ParseStatus::Ok, true, 0, ""},
      {{"-on", "-on=false"}, ParseStatus::Ok, false, 0, ""},
      {{"-on=0", "-n", "1"}, ParseStatus::Ok, false, 1, ""},
      {{"-on", "word", "-n", "1"}, ParseStatus::Ok, true, 0, ""},
      {{"-on=yes"}, ParseStatus::Failed, false, 0, "invalid boolean value \"yes\" for -on"},
  };
  for (const Case& c : cases) {
    bool on = false;
    int64_t n = 0;
    const std::vector<FlagDef> defs = {{"on", "a switch", nullptr, nullptr, &on}, {"n", "a number", &n, nullptr}};
    ParseOutcome out = ParseFlags(c.args, defs);
    EXPECT_EQ(out.status, c.status) << c.args[0];
    EXPECT_EQ(out.message, c.message) << c.args[0];
    // After a failure the targets are not compared, so on and n in a failing row are only filler.
    if (c.status == ParseStatus::Ok) {
      EXPECT_EQ(on, c.on) << c.args[0];
      EXPECT_EQ(n, c.n) << c.args[0];
    }
  }
  bool off = false;
  EXPECT_EQ(FlagUsage("v", {{"on", "a switch", nullptr, nullptr, &off}}), "Usage of v:\n  -on\n    \ta switch\n");
}
