/*
 * Runs a table of image names through ImageNameProblem under both path styles, whatever the host
 * platform, and checks only whether a problem is reported, not its wording.
 */
#include "generator/image_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::string line;
  bool posixOk;
  bool windowsOk;
};

TEST(ImageNameProblem, RulesPerPlatform) {
  // Windows device names are refused in either letter case and with an extension, as
  // "lpt9.tar.gz", but longer words such as "COM10" pass. The row with a zero byte passes its
  // length, 3, because the literal alone would stop at "a".
  const std::vector<Case> cases = {
      {"A001", true, true},
      {"", true, true},
      {"..", true, true},  // "...png" is an ordinary name
      {"二维码", true, true},
      {"a;b c", true, true},
      {"a/b", false, false},
      {"a\\b", false, false},
      {std::string("a\0b", 3), false, false},
      {"a:b", true, false},
      {"a<b", true, false},
      {"a>b", true, false},
      {"a\"b", true, false},
      {"a|b", true, false},
      {"a?b", true, false},
      {"a*b", true, false},
      {"a\tb", true, false},
      {"a\x1f", true, false},
      {"CON", true, false},
      {"con", true, false},
      {"Con.txt", true, false},
      {"NUL .x", true, false},
      {"nul", true, false},
      {"PRN", true, false},
      {"aux", true, false},
      {"COM1", true, false},
      {"lpt9.tar.gz", true, false},
      {"COM0", true, true},
      {"COM10", true, true},
      {"CONSOLE", true, true},
      {"xCON", true, true},
  };
  for (const auto& c : cases) {
    // An empty result means the name is accepted: "a:b" must give one here and a non-empty one for
    // Windows.
    EXPECT_EQ(ImageNameProblem(c.line, PathStyle::Posix).empty(), c.posixOk) << c.line;
    EXPECT_EQ(ImageNameProblem(c.line, PathStyle::Windows).empty(), c.windowsOk) << c.line;
  }
}

}  // namespace
