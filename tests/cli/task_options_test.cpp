/*
 * Tests the options the two programs share. The first test breaks chosen options of a valid set
 * and expects at most one line on stdout; the second compares the generator's and verifier's
 * definitions pairwise, then parses a full command line through the generator's.
 */
#include "cli/task_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starts from options that pass all four checks, so a row names only what it breaks. A plain
// function pointer is enough because the lambdas capture nothing.
TaskOptions with(void (*set)(TaskOptions&)) {
  TaskOptions o;
  o.taskId = 1;
  o.qrAmount = 10;
  o.inputFile.assign(1, 'i');
  o.prefix.assign(1, 'P');
  set(o);
  return o;
}

// The checks in the order both programs make them: the first that fails is
// the one line printed.
TEST(FirstCheckFailed, PrintsTheFirstFailedLine) {
  struct Case {
    TaskOptions o;
    std::string line;  // empty: every check passes
  };
  // Rows that break two options pin the order: taskId 0 with no input prints the task line only.
  // Only 0 counts as missing for taskId and qrAmount; -1 passes, so those rows go on to the next
  // check's line.
  const std::vector<Case> cases = {
      {with([](TaskOptions&) {}), ""},
      {with([](TaskOptions& o) { o.taskId = 0, o.inputFile.clear(); }), "请通过-taskId设置任务Id"},
      {with([](TaskOptions& o) { o.taskId = -1, o.inputFile.clear(); }), "请通过-input设置输入文件或者文件夹"},
      {with([](TaskOptions& o) { o.qrAmount = 0, o.fileCount = 0; }), "必须设置qrAmount参数，否则无法正常工作"},
      {with([](TaskOptions& o) { o.qrAmount = -1, o.fileCount = 0; }), "请通过-count设置大于0的文件个数"},
      {with([](TaskOptions& o) { o.fileCount = -3; }), "请通过-count设置大于0的文件个数"},
      {with([](TaskOptions& o) { o.fileCount = 0, o.prefix.clear(); }), ""},  // no images: -count unused
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const bool failed =
        FirstCheckFailed({NeedTaskId(c.o), NeedInput(c.o), NeedQrAmount(c.o), NeedImagesPerFolder(c.o)});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failed, !c.line.empty()) << c.line;
    EXPECT_EQ(out, c.line.empty() ? "" : c.line + "\n");
  }
}

// Both programs spell the task's options alike; only the help texts of
// qrbatch-verify add that a value must be the run's.
TEST(TaskOptionDefs, SameOptionsForBothPrograms) {
  TaskOptions a, b;
  const std::vector<FlagDef> gen = TaskOptionDefs(a, OptionsOf::Generator, "g");
  const std::vector<FlagDef> ver = TaskOptionDefs(b, OptionsOf::Verifier, "v");
  // The loop indexes ver by gen's size, so a mismatch must end the test here.
  ASSERT_EQ(gen.size(), ver.size());
  for (size_t i = 0; i < gen.size(); ++i) {
    EXPECT_STREQ(gen[i].name, ver[i].name);
    EXPECT_EQ(gen[i].intValue == nullptr, ver[i].intValue == nullptr) << gen[i].name;
    const std::string g = gen[i].help, v = ver[i].help;
    // The prefix test comes first because substr throws when g is longer than v. Help for
    // threadCount may differ freely.
    const bool marked = v.rfind(g, 0) == 0 && v.substr(g.size()) == "（与生成时相同）";
    EXPECT_TRUE(v == g || marked || std::string(gen[i].name) == "threadCount") << v;
  }
  // The numbers all differ, so a value stored in the wrong option would show.
  const std::vector<std::string> args = {"-taskId", "3", "-input",    "d", "-prefix",      "p",
                                         "-count",  "4", "-qrAmount", "5", "-threadCount", "6"};
  ASSERT_EQ(ParseFlags(args, gen).status, ParseStatus::Ok);
  EXPECT_EQ(a.taskId, 3);
  EXPECT_EQ(a.inputFile, "d");
  EXPECT_EQ(a.prefix, "p");
  EXPECT_EQ(a.fileCount, 4);
  EXPECT_EQ(a.qrAmount, 5);
  EXPECT_EQ(a.threadCount, 6);
}

}  // namespace
