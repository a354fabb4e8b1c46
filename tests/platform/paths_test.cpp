/*
 * Checks cleaning and joining of paths under both Posix and Windows rules. The style is an
 * explicit argument, so neither set of rules depends on the system that runs the tests. Each test
 * is a table of inputs and exact results that follow from the text alone. The join tables go
 * through joinVec, and their results show that a joined path is also cleaned.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CleanCase {
  const char* in;
  const char* want;
};

// A .. that would climb above a relative start is kept, so a/b/../../.. gives .., but above the
// root it is dropped, so /../a gives /a.
TEST(CleanPath, PosixPaths) {
  const std::vector<CleanCase> cases = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a", "a"},
      {"a/", "a"},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b/..", "a"},
      {"a/b/../..", "."},
      {"a/b/../../..", ".."},
      {"../a", "../a"},
      {"/../a", "/a"},
      {"/a/b/../c/./d/", "/a/c/d"},
      {"/data/in/../in/./Server//task7", "/data/in/Server/task7"},
      {"a\\b", "a\\b"},  // a backslash is an ordinary byte here
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPathStyle(PathStyle::Posix, c.in), c.want) << "in: " << c.in;
}

// The root survives any number of .. steps: C:\a\..\..\b gives C:\b. C: without a separator is
// relative to that drive's current folder, so there the extra .. must stay: C:a\..\..\b gives
// C:..\b.
TEST(CleanPath, WindowsPaths) {
  const std::vector<CleanCase> cases = {
      {"", "."},
      {"a/b", "a\\b"},
      {"a\\\\b\\", "a\\b"},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"C:\\..", "C:\\"},
      {"C:\\a\\..\\..\\b", "C:\\b"},
      {"C:a\\..\\..\\b", "C:..\\b"},
      {"D:\\data\\", "D:\\data"},
      {"D:/data/./x/../Server", "D:\\data\\Server"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\share\\", "\\\\host\\share\\"},
      {"\\\\host\\share\\a\\..\\..\\b", "\\\\host\\share\\b"},
      {"//host/share/x", "\\\\host\\share\\x"},
      {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b"},
      {"\\\\?\\C:\\a\\..\\..\\b", "\\\\?\\C:\\b"},
      {"\\\\?\\UNC\\host\\share\\a\\..\\..\\b", "\\\\?\\UNC\\host\\share\\b"},
      {"//?/unc/host/share/x/", "\\\\?\\unc\\host\\share\\x"},
      {"\\\\.\\C:\\a\\..\\b", "\\\\.\\C:\\b"},
      {"\\\\?\\Volume{1b3b}\\x\\..\\..", "\\\\?\\Volume{1b3b}\\"},
      {"\\a\\..\\b", "\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPathStyle(PathStyle::Windows, c.in), c.want) << "in: " << c.in;
}

struct JoinCase {
  std::vector<std::string> elems;
  const char* want;
};

// A braced list has its length fixed at compile time, so each vector size needs its own call. The
// last branch passes exactly three elements, the most a case may hold.
std::string joinVec(PathStyle style, const std::vector<std::string>& e) {
  switch (e.size()) {
    case 0: return JoinPathStyle(style, {});
    case 1: return JoinPathStyle(style, {e[0]});
    case 2: return JoinPathStyle(style, {e[0], e[1]});
    default: return JoinPathStyle(style, {e[0], e[1], e[2]});
  }
}

// Empty elements add no separator, and a join of nothing but empty ones gives an empty string,
// where cleaning an empty path gives a dot.
TEST(JoinPath, PosixPaths) {
  const std::vector<JoinCase> cases = {
      {{}, ""},
      {{"", ""}, ""},
      {{"a", ""}, "a"},
      {{"", "b"}, "b"},
      {{"a", "b"}, "a/b"},
      {{"/data/", "Server", "task12"}, "/data/Server/task12"},
      {{"/data/./x/..", "Client", "task-3"}, "/data/Client/task-3"},
      {{"data", "../Server", "task1"}, "Server/task1"},
      {{"/", "Client"}, "/Client"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinVec(PathStyle::Posix, c.elems), c.want);
}

// No separator is put after a bare drive: C: and f give C:f, since C:\f would name a file in the
// drive's root instead of its current folder.
TEST(JoinPath, WindowsPaths) {
  const std::vector<JoinCase> cases = {
      {{"D:\\data", "Server", "task12"}, "D:\\data\\Server\\task12"},
      {{"D:\\data\\", "Client", "task7"}, "D:\\data\\Client\\task7"},
      {{"D:/data/", "Client", "task7"}, "D:\\data\\Client\\task7"},
      {{"C:", "f"}, "C:f"},
      {{"C:", "\\f"}, "C:\\f"},
      {{"C:\\", "\\f"}, "C:\\f"},
      {{"\\\\host\\share", "Server", "task1"}, "\\\\host\\share\\Server\\task1"},
      {{"\\\\host\\share\\", "x"}, "\\\\host\\share\\x"},
      {{"Z:\\tmp\\a b\\二维码", "Client"}, "Z:\\tmp\\a b\\二维码\\Client"},
      {{"a", "..\\..\\b"}, "..\\b"},
      {{"\\\\?\\C:\\data", "Client", "task7"}, "\\\\?\\C:\\data\\Client\\task7"},
      {{"\\\\?\\UNC\\host\\share", "..", "Server"}, "\\\\?\\UNC\\host\\share\\Server"},
      {{"Z:\\tmp\\in\\.\\x\\..\\", "Server", "task-3"}, "Z:\\tmp\\in\\Server\\task-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinVec(PathStyle::Windows, c.elems), c.want);
}

}  // namespace
