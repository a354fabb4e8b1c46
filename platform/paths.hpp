#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Lexical path handling: no file system access. Two styles exist so that both
// can be tested on any build; JoinPath/CleanPath use the style of the platform
// the tool is built for (Windows builds: backslash, drive letters, UNC roots).
enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::Windows;
#else
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::Posix;
#endif

// Cleans a path lexically: repeated separators collapse to one, "." elements
// go, ".." removes the element before it (and is dropped right after a root),
// a trailing separator goes (except for a bare root), and the empty path
// becomes ".". Windows style also turns "/" into "\" and keeps the volume
// ("C:", "\\host\share", "\\?\C:") in front as it is.
std::string CleanPathStyle(PathStyle style, std::string_view path);

// Joins the non-empty elements with the separator and cleans the result.
// No element at all, or only empty ones, gives the empty text. Windows style:
// an element after a drive letter alone ("C:") is added without a separator.
std::string JoinPathStyle(PathStyle style, std::initializer_list<std::string_view> elems);

inline std::string CleanPath(std::string_view path) { return CleanPathStyle(NATIVE_PATH_STYLE, path); }
inline std::string JoinPath(std::initializer_list<std::string_view> elems) {
  return JoinPathStyle(NATIVE_PATH_STYLE, elems);
}

// The last element of a path (after the last separator of the style).
std::string_view BaseName(std::string_view path);
