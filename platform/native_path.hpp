#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Turns a UTF-8 path of the tool into what the platform's calls take.
// Windows: UTF-16, and for paths that are (or, made absolute, become) 248
// characters or longer the long-path form ("\\?\C:\..." or
// "\\?\UNC\host\share\..."), made absolute and cleaned first, so that paths
// over 260 characters work without the long-path manifest.
std::filesystem::path NativeFsPath(const std::string& utf8);

#ifdef _WIN32
// Paths shorter than this go to the system as given: 260 (MAX_PATH) less the
// 12 characters that CreateDirectoryW keeps free for an 8.3 file name.
inline constexpr size_t LONG_PATH_FROM = 248;

std::wstring NativeWidePath(const std::string& utf8);

// Length of the root at the front of a UTF-16 path that cannot be created or
// removed: "C:\", "C:", "\", "\\host\share\", "\\?\C:\", "\\?\UNC\host\share\"
// (separators included where present); 0 for a relative path.
size_t NativeRootLength(const std::wstring& path);

// UTF-8 <-> UTF-16. Bytes that are not UTF-8, and lone surrogates, become
// U+FFFD.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// The system's text for an error code (GetLastError), in UTF-8, without its
// line break and final full stop; "system error N" when it has none.
std::string SystemErrorText(unsigned long code);
#endif
