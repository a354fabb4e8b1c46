#include "generator/name_clash.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "generator/shortfall.hpp"

namespace {

TEST(RecordAndFindClash, WindowsStyle) {
  NameClashes names;
  names.style = PathStyle::Windows;
  ResetNameClashes(names, "qr\\1");
  EXPECT_EQ(RecordAndFindClash(names, "abc"), std::nullopt);
  EXPECT_EQ(RecordAndFindClash(names, "abc"), std::nullopt);  // an exact repeat is the same image
  EXPECT_EQ(RecordAndFindClash(names, "ABC"), std::optional<std::string>("abc"));
  EXPECT_EQ(RecordAndFindClash(names, "aBc"), std::optional<std::string>("abc"));
  EXPECT_EQ(RecordAndFindClash(names, "abc"), std::nullopt);
  // A first line that is its own folded form is named as written.
  EXPECT_EQ(RecordAndFindClash(names, "X1"), std::nullopt);
  EXPECT_EQ(RecordAndFindClash(names, "x1"), std::optional<std::string>("X1"));
  EXPECT_EQ(RecordAndFindClash(names, "X1"), std::nullopt);
  EXPECT_EQ(RecordAndFindClash(names, ""), std::nullopt);
  EXPECT_EQ(RecordAndFindClash(names, ""), std::nullopt);

  // A new subfolder starts with no names.
  ResetNameClashes(names, "qr\\2");
  EXPECT_EQ(RecordAndFindClash(names, "ABC"), std::nullopt);
  EXPECT_EQ(RecordAndFindClash(names, "abc"), std::optional<std::string>("ABC"));
}

TEST(RecordAndFindClash, PosixStyleKeepsNothing) {
  NameClashes names;
  names.style = PathStyle::Posix;
  ResetNameClashes(names, "qr/1");
  EXPECT_EQ(RecordAndFindClash(names, "abc"), std::nullopt);
  EXPECT_EQ(RecordAndFindClash(names, "ABC"), std::nullopt);
  EXPECT_TRUE(names.firstLine.empty());
}

TEST(AdmitImageOrReportClash, ClashIsRefusedAndReported) {
  NameClashes names;
  names.style = PathStyle::Windows;
  ResetNameClashes(names, "qr\\1");
  EXPECT_TRUE(AdmitImageOrReportClash(names, "abc"));
  EXPECT_TRUE(AdmitImageOrReportClash(names, "abc"));
  // Names that cannot be files at all are left to the image workers' report.
  EXPECT_TRUE(AdmitImageOrReportClash(names, "a:b"));
  EXPECT_TRUE(AdmitImageOrReportClash(names, "A:B"));
  EXPECT_FALSE(HadShortfall());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(AdmitImageOrReportClash(names, "ABC"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[error] : 编码\"ABC\"与编码\"abc\"只有大小写不同，在图片文件夹 qr\\1 中是同一个文件名，未生成图片\n");
  EXPECT_TRUE(HadShortfall());
}

}  // namespace
