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

TEST(StoredFileName, BadBytesAsTheSystemKeepsThem) {
  // Valid UTF-8 comes back as it is everywhere.
  for (const std::string name : {"qr/1/A1.png", "qr/1/二维码.png", "a\tb", ""}) EXPECT_EQ(StoredFileName(name), name);
#ifdef _WIN32
  // UTF-16 names: a byte that is not UTF-8 comes back as U+FFFD.
  EXPECT_EQ(StoredFileName("qr/1/caf\xe9.png"), "qr/1/caf\xEF\xBF\xBD.png");
#else
  EXPECT_EQ(StoredFileName("qr/1/caf\xe9.png"), "qr/1/caf\xe9.png");
#endif
}

}  // namespace
