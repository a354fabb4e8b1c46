#include "platform/native_path.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The length includes the separator that closes the root, where there is one: \\host\share is 2 +
// 4 + 1 + 5 = 12, and a backslash after it makes 13.
TEST(NativeRootLength, WindowsRoots) {
  struct Case {
    std::wstring path;
    size_t want;
  };
  const std::vector<Case> cases = {
      {L"", 0},
      {L"a\\b", 0},
      {L"\\a", 1},
      {L"C:", 2},
      {L"C:a", 2},
      {L"C:\\a", 3},
      {L"\\\\host\\share", 12},
      {L"\\\\host\\share\\a", 13},
      {L"\\\\?\\C:\\a", 7},
      {L"\\\\.\\C:\\a", 7},
      {L"\\\\?\\UNC\\host\\share\\a", 19},
      {L"\\\\?\\unc\\host\\share", 18},
      {L"\\\\?\\Volume{1b3b}\\a", 17},
  };
  for (const auto& c : cases) EXPECT_EQ(NativeRootLength(c.path), c.want) << WideToUtf8(c.path);
}

TEST(Utf8Wide, RoundTripAndBadBytes) {
  const std::string text = "二维码 Code-7 é 😀";
  EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
  EXPECT_EQ(Utf8ToWide("二维码"), std::wstring(L"\u4e8c\u7ef4\u7801"));
  EXPECT_EQ(Utf8ToWide("a\xff"), std::wstring(L"a\ufffd"));
  EXPECT_EQ(Utf8ToWide(""), std::wstring());
}

std::wstring currentFolder() {
  // With no buffer the call returns the size including the terminating NUL; the second call
  // returns the length without it, so resize drops the NUL. For C:\data that is 8, then 7.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  cwd.resize(GetCurrentDirectoryW(n, cwd.data()));
  if (!cwd.empty() && cwd.back() != L'\\') cwd.push_back(L'\\');
  return cwd;
}

TEST(NativeWidePath, ShortPathsGoAsGiven) {
  EXPECT_EQ(NativeWidePath("C:\\data\\二维码\\1/a.png"), std::wstring(L"C:\\data\\\u4e8c\u7ef4\u7801\\1/a.png"));
  EXPECT_EQ(NativeWidePath("Server\\task7"), std::wstring(L"Server\\task7"));
  EXPECT_EQ(NativeWidePath("\\\\host\\share\\x"), std::wstring(L"\\\\host\\share\\x"));
}

TEST(NativeWidePath, LongFormIsTakenLiterallySoSlashesBecomeBackslashes) {
  EXPECT_EQ(NativeWidePath("\\\\?\\C:\\data\\qr\\1/a.png"), std::wstring(L"\\\\?\\C:\\data\\qr\\1\\a.png"));
}

TEST(NativeWidePath, LongPathsGetTheLongFormCleaned) {
  const std::string a(100, 'a');
  const std::wstring wa(100, L'a');
  const std::string b(200, 'b');
  const std::wstring wb(200, L'b');
  // Windows does not resolve . or .. or accept / after \\?\, so that must be done before the
  // prefix goes on: the . is dropped, x\.. cancels out and 1/c.png becomes 1\c.png.
  EXPECT_EQ(NativeWidePath("C:\\" + a + "\\.\\x\\..\\" + b + "\\1/c.png"),
            L"\\\\?\\C:\\" + wa + L"\\" + wb + L"\\1\\c.png");
  EXPECT_EQ(NativeWidePath("\\\\host\\share\\" + a + "\\" + b), L"\\\\?\\UNC\\host\\share\\" + wa + L"\\" + wb);
  EXPECT_EQ(NativeWidePath("\\\\.\\C:\\" + a + "\\" + b), L"\\\\?\\C:\\" + wa + L"\\" + wb);
  // A relative path is made absolute when its full form is long...
  EXPECT_EQ(NativeWidePath(a + "\\" + b), L"\\\\?\\" + currentFolder() + wa + L"\\" + wb);
  // ... and a long path whose clean form is short still gets the long form.
  EXPECT_EQ(NativeWidePath("C:\\" + b + "\\..\\" + a), L"\\\\?\\C:\\" + wa);
}

}  // namespace
