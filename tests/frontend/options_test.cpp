/*
 * Checks the option parser and the usage text against fixed expectations. One test walks a table
 * of argument lists: each row is parsed into a fresh Options, then the status and message are
 * compared, and for accepted rows the values too. The other test compares the whole usage text
 * with a stored copy. The rows share no state, so they can be added or reordered freely.
 */
#include "frontend/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ParseCase {
  std::vector<std::string> args;
  ParseStatus status;
  const char* message;
  // Rows with another status pass {} here, which is never compared.
  Options want;  // checked when status is Ok
};

// Starts from the defaults and applies one change, so a row names just the fields its arguments
// alter, and the rest are still checked against their defaults. The parameter is a plain function
// pointer, so the lambdas passed in cannot capture anything.
Options with(void (*set)(Options&)) {
  Options o;
  set(o);
  return o;
}

TEST(ParseOptions, Table) {
  // Order inside a row matters: "word" before -taskId 5 leaves taskId at its default, while
  // -taskId 3 before "--" is kept and the -qrAmount after it is ignored. Likewise a bad -taskId
  // value ahead of -version gives Failed, not Version.
  const std::vector<ParseCase> cases = {
      {{}, ParseStatus::Ok, "", Options{}},
      {{"-taskId", "0x1F"}, ParseStatus::Ok, "", with([](Options& o) { o.taskId = 31; })},
      {{"-taskId", "010"}, ParseStatus::Ok, "", with([](Options& o) { o.taskId = 8; })},
      {{"-taskId", "-5"}, ParseStatus::Ok, "", with([](Options& o) { o.taskId = -5; })},
      {{"--input=D:\\data"}, ParseStatus::Ok, "", with([](Options& o) { o.inputFile = "D:\\data"; })},
      {{"-input", "D:\\data"}, ParseStatus::Ok, "", with([](Options& o) { o.inputFile = "D:\\data"; })},
      {{"-input=a=b"}, ParseStatus::Ok, "", with([](Options& o) { o.inputFile = "a=b"; })},
      {{"-prefix", "A", "-prefix", "B"}, ParseStatus::Ok, "", with([](Options& o) { o.prefix = "B"; })},
      {{"-prefix", ""}, ParseStatus::Ok, "", Options{}},
      {{"-prefix", "-taskId"}, ParseStatus::Ok, "", with([](Options& o) { o.prefix = "-taskId"; })},
      {{"-prefix="}, ParseStatus::Ok, "", Options{}},
      {{"word", "-taskId", "5"}, ParseStatus::Ok, "", Options{}},
      {{"-taskId", "3", "--", "-qrAmount", "5"}, ParseStatus::Ok, "", with([](Options& o) { o.taskId = 3; })},
      {{"-taskId", "3", "-", "-qrAmount", "5"}, ParseStatus::Ok, "", with([](Options& o) { o.taskId = 3; })},
      {{"-taskId", "3", "", "-qrAmount", "5"}, ParseStatus::Ok, "", with([](Options& o) { o.taskId = 3; })},
      {{"-count", "0", "-threadCount", "-4"}, ParseStatus::Ok, "", with([](Options& o) {
         // Zero and negative counts are accepted at this stage, and "-4" is taken as the value of
         // -threadCount although it starts with a dash.
         o.fileCount = 0, o.threadCount = -4;
       })},
      {{"-prefix", "二维码"}, ParseStatus::Ok, "", with([](Options& o) { o.prefix = "二维码"; })},
      {{"-help"}, ParseStatus::Help, "", {}},
      {{"--h"}, ParseStatus::Help, "", {}},
      {{"-h=1"}, ParseStatus::Help, "", {}},
      {{"--help=x", "-taskId", "1"}, ParseStatus::Help, "", {}},
      {{"-version"}, ParseStatus::Version, "", {}},
      {{"--version"}, ParseStatus::Version, "", {}},
      {{"--version=1", "-taskId", "1"}, ParseStatus::Version, "", {}},
      {{"-taskId", "x", "-version"},
       ParseStatus::Failed,
       "invalid value \"x\" for flag -taskId: ParseInt: parsing \"x\": invalid syntax",
       {}},
      {{"-Version"}, ParseStatus::Failed, "flag provided but not defined: -Version", {}},
      {{"-Input", "D:\\data"}, ParseStatus::Failed, "flag provided but not defined: -Input", {}},
      {{"-task=3"}, ParseStatus::Failed, "flag provided but not defined: -task", {}},
      {{"---taskId", "1"}, ParseStatus::Failed, "bad flag syntax: ---taskId", {}},
      {{"-=1"}, ParseStatus::Failed, "bad flag syntax: -=1", {}},
      {{"--=x"}, ParseStatus::Failed, "bad flag syntax: --=x", {}},
      {{"-taskId"}, ParseStatus::Failed, "flag needs an argument: -taskId", {}},
      {{"-prefix", "x", "-input"}, ParseStatus::Failed, "flag needs an argument: -input", {}},
      {{"-taskId", "08"},
       ParseStatus::Failed,
       "invalid value \"08\" for flag -taskId: ParseInt: parsing \"08\": invalid syntax",
       {}},
      {{"-qrAmount", "1.5"},
       ParseStatus::Failed,
       "invalid value \"1.5\" for flag -qrAmount: ParseInt: parsing \"1.5\": invalid syntax",
       {}},
      {{"-taskId="},
       ParseStatus::Failed,
       "invalid value \"\" for flag -taskId: ParseInt: parsing \"\": invalid syntax",
       {}},
      {{"-count", "a\tb\"\\\xff"},
       ParseStatus::Failed,
       "invalid value \"a\\tb\\\"\\\\\\xff\" for flag -count: ParseInt: parsing \"a\\tb\\\"\\\\\\xff\": invalid syntax",
       {}},
      {{"-count", "九"},
       ParseStatus::Failed,
       "invalid value \"九\" for flag -count: ParseInt: parsing \"九\": invalid syntax",
       {}},
      {{"-count", "99999999999999999999"},
       ParseStatus::Failed,
       "invalid value \"99999999999999999999\" for flag -count: ParseInt: parsing \"99999999999999999999\": value "
       "out of range",
       {}},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that no value set by an earlier row can satisfy a later one.
    Options o;
    ParseOutcome out = ParseOptions(c.args, o);
    std::string shown;
    // Brackets keep empty arguments visible in a failure: {"-prefix", ""} prints as [-prefix][].
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(out.status, c.status) << shown;
    EXPECT_EQ(out.message, c.message) << shown;
    if (c.status == ParseStatus::Ok) {
      // Fields are compared one by one, so a new option needs its own line here or its value goes
      // unchecked.
      EXPECT_EQ(o.threadCount, c.want.threadCount) << shown;
      EXPECT_EQ(o.inputFile, c.want.inputFile) << shown;
      EXPECT_EQ(o.prefix, c.want.prefix) << shown;
      EXPECT_EQ(o.fileCount, c.want.fileCount) << shown;
      EXPECT_EQ(o.taskId, c.want.taskId) << shown;
      EXPECT_EQ(o.qrAmount, c.want.qrAmount) << shown;
    }
  }
}

TEST(UsageText, ListsOptionsSortedWithDefaults) {
  // The included file supplies the right operand of this +, so it must hold a string expression
  // without a semicolon. The program name here must match the one passed to UsageText below.
  const std::string want = std::string("Usage of ./qrbatch:\n") +
#include "tests/support/qrbatch_usage.inc"
      ;
  EXPECT_EQ(UsageText("./qrbatch"), want);
}

}  // namespace
