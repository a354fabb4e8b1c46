/*
 * Checks that CompareRecordOptions, given the options a run recorded and those of the
 * verification, returns nothing when they agree and otherwise a single Problem whose message lists
 * the differences.
 */
#include "verifier/run_record_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CompareRecordOptions, NamesEachOptionThatDiffersWithBothValues) {
  struct Case {
    const char* what;
    std::string prefix;  // the verification's
    int64_t count, qrAmount;
    std::string said;  // after "记载的选项与本次校验不一致："; empty: nothing said
  };
  // The run: -prefix "P-" -count 4 -qrAmount 10.
  const Case cases[] = {
      {"the same options", "P-", 4, 10, ""},
      {"another prefix", "X-", 4, 10, "-prefix \"P-\"（本次校验为 \"X-\"）"},
      {"another count", "P-", 3, 10, "-count 4（本次校验为 3）"},
      {"another amount", "P-", 4, 7, "-qrAmount 10（本次校验为 7）"},
      {"all three, in one line", "", 3, 7, "-prefix \"P-\"（本次校验为 \"\"），-qrAmount 10（本次校验为 7）"},
      {"no -qrAmount given (-outputsOnly): not compared", "P-", 4, 0, ""},
      {"without a prefix -count means nothing: not compared", "", 4, 10, "-prefix \"P-\"（本次校验为 \"\"）"},
  };
  RunRecordOptions recorded;
  recorded.prefix = "P-";
  recorded.count = 4;
  recorded.qrAmount = 10;
  // In the row that changes all three, count 3 differs from the recorded 4 yet is not in the
  // expected text: the verification's prefix is empty, which takes -count out of the comparison.
  for (const Case& c : cases) {
    TaskOptions own;
    own.prefix = c.prefix;
    own.fileCount = c.count;
    own.qrAmount = c.qrAmount;
    const std::optional<Problem> p = CompareRecordOptions(recorded, own);
    if (c.said.empty()) {
      EXPECT_FALSE(p) << c.what;
      // There is no Problem to look at here, and the checks below dereference p.
      continue;
    }
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(p->kind, ProblemKind::RunRecordOptions) << c.what;
    EXPECT_EQ(p->file, "qrbatch-run.json") << c.what;
    EXPECT_EQ(p->message, "运行记录 qrbatch-run.json 记载的选项与本次校验不一致：" + c.said + "；校验按本次的选项进行")
        << c.what;
  }
}

}  // namespace
