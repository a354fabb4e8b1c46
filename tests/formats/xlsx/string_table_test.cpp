#include "formats/xlsx/string_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xlsx {
namespace {

TEST(StringTable, NumbersTextsInOrderOfFirstAppearance) {
  StringTable t;
  EXPECT_EQ(Intern(t, "b"), 0u);
  EXPECT_EQ(Intern(t, "a"), 1u);
  EXPECT_EQ(Intern(t, "b"), 0u);
  EXPECT_EQ(Intern(t, "ab"), 2u);
  EXPECT_EQ(Intern(t, "a"), 1u);
  ASSERT_EQ(StringCount(t), 3u);
  EXPECT_EQ(StringAt(t, 0), "b");
  EXPECT_EQ(StringAt(t, 1), "a");
  EXPECT_EQ(StringAt(t, 2), "ab");
}

TEST(StringTable, TellsApartTextsThatDifferOnlyInZeroBytesOrLength) {
  // The hash reads whole words with zero padding: these must stay distinct.
  const std::vector<std::string> texts = {
      std::string("a"),
      std::string("a\0", 2),
      std::string("a\0\0\0\0\0\0\0", 8),
      std::string("a\0\0\0\0\0\0\0\0", 9),
      std::string("\0", 1),
      std::string("", 0),
      std::string("12345678"),
      std::string("123456780"),
      std::string("12345678\0", 9),
  };
  StringTable t;
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Intern(t, texts[i]), i);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(Intern(t, texts[i]), i);
    EXPECT_EQ(StringAt(t, i), texts[i]);
  }
}

TEST(StringTable, KeepsNumbersThroughManyGrowthSteps) {
  // 200,000 texts of code-like shape (long shared prefix) take the hash
  // table through eight doublings; every text keeps its number.
  constexpr size_t N = 200000;
  auto code = [](size_t i) { return "QR-2024-BATCH-" + std::to_string(i * 7919 % 1000003); };
  StringTable t;
  for (size_t i = 0; i < N; ++i) ASSERT_EQ(Intern(t, code(i)), i);
  ASSERT_EQ(StringCount(t), N);
  for (size_t i = N; i-- > 0;) {
    ASSERT_EQ(Intern(t, code(i)), i);
    ASSERT_EQ(StringAt(t, i), code(i));
  }
  EXPECT_LE(StringCount(t) * 2, t.slots.size());
}

}  // namespace
}  // namespace xlsx
