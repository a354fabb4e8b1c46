#include "platform/name_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FoldCase {
  std::string a;
  std::string b;
  bool same;  // one file name on a case-insensitive file system
};

void expectFolds(const std::vector<FoldCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(FoldNameCase(c.a) == FoldNameCase(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(FoldNameCase, AsciiLettersOnly) {
  expectFolds({
      {"abc", "ABC", true},
      {"aBc-09_z", "AbC-09_Z", true},
      {"", "", true},
      {"a1", "a2", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // neighbours of the letter ranges are not letters
      {"[", "{", false},
      {"abc ", "ABC", false},
  });
  EXPECT_EQ(FoldNameCase("Code-7a"), "CODE-7A");
  // Bytes outside ASCII are never turned into ASCII letters.
  EXPECT_EQ(FoldNameCase("\xc3\xa9").find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
            std::string::npos);
}

#ifdef _WIN32
TEST(FoldNameCase, OtherLettersOnWindows) {
  expectFolds({
      {"é", "É", true},
      {"straße", "STRASSE", false},  // no one-to-many mappings
      {"ß", "ß", true},
      {"σοφία", "ΣΟΦΊΑ", true},
      {"привет", "ПРИВЕТ", true},
      {"二维码a", "二维码A", true},
      {"二维码", "二維碼", false},
      {"\xff", "\xfe", true},  // both stored as U+FFFD
  });
}
#endif

}  // namespace
