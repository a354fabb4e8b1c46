#include "generator/name_clash.hpp"

#include "generator/image_name.hpp"
#include "generator/quote.hpp"
#include "generator/shortfall.hpp"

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
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return foldWide(name);
  }
#endif
  std::string out(name);
  for (char& c : out) c = upperAscii(c);
  return out;
}

void ResetNameClashes(NameClashes& names, std::string_view folder) {
  names.folder.assign(folder);
  names.firstLine.clear();
}

std::optional<std::string> FindNameClash(NameClashes& names, std::string_view line) {
  if (names.style != PathStyle::Windows) return std::nullopt;
  std::string folded = FoldNameCase(line);
  auto it = names.firstLine.find(folded);
  if (it == names.firstLine.end()) {
    std::string first = folded == line ? std::string() : std::string(line);
    names.firstLine.emplace(std::move(folded), std::move(first));
    return std::nullopt;
  }
  const std::string& first = it->second.empty() ? it->first : it->second;
  if (first == line) return std::nullopt;  // the same line again: the same file, the same bytes
  return first;
}

bool TakeImageName(NameClashes& names, std::string_view line) {
  if (names.style != PathStyle::Windows) return true;
  if (!ImageNameProblem(line, names.style).empty()) return true;
  std::optional<std::string> first = FindNameClash(names, line);
  if (!first) return true;
  PrintShortfall("编码" + QuoteText(line) + "与编码" + QuoteText(*first) + "只有大小写不同，在图片文件夹 " +
                 names.folder + " 中是同一个文件名，未生成图片");
  return false;
}
