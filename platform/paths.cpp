#include "platform/paths.hpp"

#include <vector>

namespace {

bool isSep(PathStyle style, char c) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isUncElement(std::string_view e) {
  return e.size() == 3 && (e[0] | 0x20) == 'u' && (e[1] | 0x20) == 'n' && (e[2] | 0x20) == 'c';
}

// Length of the Windows volume at the front of the path: "C:", "\\host\share",
// "\\?\X" or "\\.\X" (the device prefix and its first element, for
// "\\?\UNC\host\share" the host and share too), else 0.
size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  if (p.size() < 3 || !sep(p[0]) || !sep(p[1]) || sep(p[2])) return 0;
  // \\host\share or \\?\X or \\.\X: two elements after the leading pair.
  size_t n = 2;
  while (n < p.size() && !sep(p[n])) ++n;  // host, "?" or "."
  const bool device = n == 3 && (p[2] == '?' || p[2] == '.');
  if (n >= p.size()) return p.size();
  ++n;
  if (n < p.size() && sep(p[n])) return 0;  // "\\host\\x" is no UNC root
  size_t start = n;
  while (n < p.size() && !sep(p[n])) ++n;  // share or device element
  if (device && isUncElement(p.substr(start, n - start))) {
    for (int k = 0; k < 2 && n < p.size(); ++k) {  // host and share after "\\?\UNC"
      ++n;
      while (n < p.size() && !sep(p[n])) ++n;
    }
  }
  return n;
}

}  // namespace

std::string CleanPathStyle(PathStyle style, std::string_view path) {
  const char SEP = style == PathStyle::Windows ? '\\' : '/';
  std::string volume;
  if (style == PathStyle::Windows) {
    size_t v = volumeLength(path);
    volume.assign(path.substr(0, v));
    for (char& c : volume) {
      if (c == '/') c = '\\';
    }
    path.remove_prefix(v);
  }
  if (path.empty()) {
    // "\\host\share" keeps no trailing separator; "C:" stays relative; "" -> ".".
    if (volume.size() > 2) return volume;
    return volume + ".";
  }
  const bool rooted = isSep(style, path[0]);
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSep(style, path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !isSep(style, path[i])) ++i;
    std::string_view elem = path.substr(start, i - start);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(elem);
      }  // ".." at the root stays at the root
      continue;
    }
    out.push_back(elem);
  }
  std::string result = volume;
  if (rooted) result += SEP;
  for (size_t k = 0; k < out.size(); ++k) {
    if (k > 0) result += SEP;
    result.append(out[k]);
  }
  if (result.empty()) return ".";
  if (result == volume && !rooted && volume.size() == 2) return volume + ".";  // "C:." like "C:"
  return result;
}

std::string JoinPathStyle(PathStyle style, std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) {
      char last = joined.back();
      if (style == PathStyle::Windows && last == ':' && joined.size() == 2) {
        // "C:" + "f" stays relative to the drive's current folder: "C:f".
      } else if (isSep(style, last)) {
        while (!e.empty() && isSep(style, e.front())) e.remove_prefix(1);
      } else {
        joined += style == PathStyle::Windows ? '\\' : '/';
      }
    }
    joined.append(e);
  }
  if (joined.empty()) return "";
  return CleanPathStyle(style, joined);
}

std::string_view BaseName(std::string_view path) {
  size_t pos = path.find_last_of(NATIVE_PATH_STYLE == PathStyle::Windows ? "/\\" : "/");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}
