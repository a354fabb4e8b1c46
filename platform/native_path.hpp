#pragma once

#include <filesystem>
#include <string>

// Turns a UTF-8 path of the tool into what the platform's calls take.
// Windows: UTF-16, and for paths of 248 characters or more the long-path form
// ("\\?\C:\..." or "\\?\UNC\host\share\..."), made absolute and cleaned first,
// so that paths over 260 characters work without the long-path manifest.
std::filesystem::path NativeFsPath(const std::string& utf8);

#ifdef _WIN32
std::wstring NativeWidePath(const std::string& utf8);
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
#endif
