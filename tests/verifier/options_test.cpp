/*
 * Checks the usage text and what parsing leaves in VerifyOptions. The usage text is compared as
 * one string, so a changed default, description or order of options fails the test. The parsing
 * tests assert the status first, because the field checks after it rely on a parse that succeeded.
 */
#include "verifier/options.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VerifyUsageText, ListsOptionsSortedWithDefaults) {
  const std::string want =
      "Usage of ./qrbatch-verify:\n"
      "  -count int\n"
      "    \t请通过-count设置文件夹下最大文件个数（与生成时相同） (default 10000)\n"
      "  -input string\n"
      "    \t请通过-input设置输入文件或者文件夹\n"
      "  -outputsOnly\n"
      "    \t只校验输出，不与源文件核对\n"
      "  -prefix string\n"
      "    \t请通过-prefix设置二维码字符串的前缀（与生成时相同）\n"
      "  -qrAmount int\n"
      "    \t请通过 -qrAmount 设置生成二维码数量（与生成时相同）\n"
      "  -report string\n"
      "    \t把校验结果写成JSON报告（写入此文件；- 为标准输出，代替控制台的文字）\n"
      "  -taskId int\n"
      "    \t请通过-taskId设置任务Id\n"
      "  -threadCount int\n"
      "    \t请通过-threadCount设置校验线程数量，0为每个处理器核心一个\n";
  EXPECT_EQ(VerifyUsageText("./qrbatch-verify"), want);
}

TEST(ParseVerifyOptions, DefaultsAndSwitch) {
  VerifyOptions o;
  ASSERT_EQ(ParseVerifyOptions({"-taskId", "2", "-outputsOnly"}, o).status, ParseStatus::Ok);
  EXPECT_EQ(o.taskId, 2);
  EXPECT_TRUE(o.outputsOnly);
  EXPECT_EQ(o.threadCount, 0);  // one checking thread per core
  EXPECT_EQ(o.fileCount, 10000);
  EXPECT_EQ(o.report, "");  // no report unless asked for
}

TEST(ParseVerifyOptions, ReportTakesAFileOrADash) {
  VerifyOptions o;
  ASSERT_EQ(ParseVerifyOptions({"-report", "out/r.json"}, o).status, ParseStatus::Ok);
  EXPECT_EQ(o.report, "out/r.json");
  // Parses into the same o a second time, so the check below also shows that a new -report value
  // replaces the one left by the earlier parse.
  ASSERT_EQ(ParseVerifyOptions({"-report", "-", "-taskId", "3"}, o).status, ParseStatus::Ok);
  EXPECT_EQ(o.report, "-");  // a value, not the end of the options
  EXPECT_EQ(o.taskId, 3);
}

}  // namespace
