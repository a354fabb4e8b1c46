/*
 * Turns UTF-8 paths into the form the platform's file calls take. On Windows a path becomes
 * UTF-16, and a long one is made absolute by the system before it gets the long-path prefix; the
 * length of a path's root and the text of a system error are worked out here too. Elsewhere only
 * the conversion to std::filesystem::path is built.
 */
#include "platform/native_path.hpp"

#ifdef _WIN32
#include <windows.h>

namespace {

bool isSep(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool startsWith(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

// "C:\..." or "\\host\share\..." (also "\\?\..." and "\\.\..."): the system
// takes such a path without consulting the current folder.
bool isFullyQualified(const std::wstring& w) {
  // "C:x" does not pass: without the separator it depends on the drive's current folder.
  if (w.size() >= 3 && isLetter(w[0]) && w[1] == L':' && isSep(w[2])) return true;
  return w.size() >= 2 && isSep(w[0]) && isSep(w[1]);
}

// The system's own absolute, cleaned form ("/" turned into "\", "." and ".."
// resolved), or empty when it has none.
std::wstring fullPath(const std::wstring& w) {
  // Without room the call returns the size with the closing null, afterwards the length without
  // it: 5, then 4 for "C:\a". A second result that is not smaller means the path no longer fitted.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  return full;
}

// Setting bit 0x20 lowers an ASCII letter, so "UNC" and "unc" both match.
bool isUncElement(const std::wstring& p, size_t begin, size_t end) {
  if (end - begin != 3) return false;
  return (p[begin] | 0x20) == L'u' && (p[begin + 1] | 0x20) == L'n' && (p[begin + 2] | 0x20) == L'c';
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // With the length passed, no closing null is counted. Empty text returns earlier because the
  // call fails on length 0.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* buf = nullptr;
  // The system allocates the buffer and stores its address through the cast pointer, so LocalFree
  // must release it.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::wstring text = n > 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.' ||
                           text.back() == L'\x3002')) {
    text.pop_back();
  }
  if (text.empty()) return "system error " + std::to_string(code);
  return WideToUtf8(text);
}

std::wstring NativeWidePath(const std::string& utf8) {
  std::wstring w = Utf8ToWide(utf8);
  if (startsWith(w, L"\\\\?\\")) {
    // The system takes this form literally, where "/" is no separator; the
    // tool's own joins may have put one in (the image files' "/").
    for (wchar_t& c : w) {
      if (c == L'/') c = L'\\';
    }
    return w;
  }
  if (isFullyQualified(w) && w.size() < LONG_PATH_FROM) return w;
  std::wstring full = fullPath(w);
  // A short relative path may be long once joined to the current folder, so both lengths count.
  if (full.empty() || (full.size() < LONG_PATH_FROM && w.size() < LONG_PATH_FROM)) return w;
  // The long-path form bypasses the system's cleaning, which fullPath has
  // done already.
  if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) {
    full[2] = L'?';
    return full;
  }
  // "\\host\share\x" becomes "\\?\UNC\host\share\x".
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

size_t NativeRootLength(const std::wstring& p) {
  auto skipElem = [&p](size_t i) {
    while (i < p.size() && !isSep(p[i])) ++i;
    return i;
  };
  auto skipSep = [&p](size_t i) { return i < p.size() && isSep(p[i]) ? i + 1 : i; };
  // "C:\a" gives 3, "C:a" gives 2.
  if (p.size() >= 2 && isLetter(p[0]) && p[1] == L':') return skipSep(2);
  // Must come before the plain "\\" case, which would take "?" for a host.
  if (p.size() >= 4 && isSep(p[0]) && isSep(p[1]) && (p[2] == L'?' || p[2] == L'.') && isSep(p[3])) {
    size_t end = skipElem(4);
    if (!isUncElement(p, 4, end)) return skipSep(end);  // "\\?\C:\", "\\?\Volume{...}\"
    // Passes UNC, host and share: "\\?\UNC\host\share\x" gives 19.
    return skipSep(skipElem(skipSep(skipElem(skipSep(end)))));
  }
  if (p.size() >= 2 && isSep(p[0]) && isSep(p[1])) return skipSep(skipElem(skipSep(skipElem(2))));
  if (!p.empty() && isSep(p[0])) return 1;
  return 0;
}

std::filesystem::path NativeFsPath(const std::string& utf8) { return std::filesystem::path(NativeWidePath(utf8)); }

#else

// The u8string marks the bytes as UTF-8, whatever the narrow encoding.
std::filesystem::path NativeFsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#endif
