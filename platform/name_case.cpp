/*
 * Maps names to a form for comparison, or to the form they are stored in. ASCII names are folded
 * by a byte loop on every platform; on Windows a name with other bytes goes through UTF-16 and the
 * system's table.
 */
#include "platform/name_case.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/native_path.hpp"
#endif

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

#ifdef _WIN32
// The system's simple upper case of every UTF-16 unit, from the invariant
// table that case-insensitive ordinal comparisons (and so file names) use.
std::string foldWide(std::string_view name) {
  std::wstring w = Utf8ToWide(std::string(name));
  const int len = static_cast<int>(w.size());
  // The call without a buffer only returns the length needed. If either call fails, the name comes
  // back unfolded, though still converted through UTF-16.
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.data(), len, nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return WideToUtf8(w);
  std::wstring up(static_cast<size_t>(n), L'\0');
  n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.data(), len, up.data(), n, nullptr, nullptr, 0);
  if (n <= 0) return WideToUtf8(w);
  up.resize(static_cast<size_t>(n));
  return WideToUtf8(up);
}
#endif

}  // namespace

std::string FoldNameCase(std::string_view name) {
#ifdef _WIN32
  // One byte from 0x80 up sends the whole name to foldWide, its ASCII letters included.
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return foldWide(name);
  }
#endif
  std::string out(name);
  for (char& c : out) c = upperAscii(c);
  return out;
}

std::string StoredFileName(std::string_view name) {
#ifdef _WIN32
  return WideToUtf8(Utf8ToWide(std::string(name)));
#else
  return std::string(name);
#endif
}
