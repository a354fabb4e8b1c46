/*
 * Checks whether a code line can serve as a file name and returns the first obstacle found as
 * text. Separators and NUL are refused in either style, before the Windows rules run.
 */
#include "generator/image_name.hpp"

#include <array>

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isReservedDeviceName(std::string_view line) {
  // The device name is the part before the first dot, trailing blanks ignored:
  // "con", "CON.txt" and "Con .png" all name the console.
  std::string_view stem = line.substr(0, line.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string up;
  for (char c : stem) up.push_back(upper(c));
  static const std::array<std::string_view, 4> PLAIN = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view r : PLAIN) {
    if (up == r) return true;
  }
  // The length test keeps longer names usable: "com1" matches, "COM10" and "COM0" do not.
  if (up.size() == 4 && (up.compare(0, 3, "COM") == 0 || up.compare(0, 3, "LPT") == 0) && up[3] >= '1' && up[3] <= '9')
    return true;
  return false;
}

}  // namespace

std::string ImageNameProblem(std::string_view line, PathStyle style) {
  for (char c : line) {
    if (c == '/' || c == '\\') return "含有路径分隔符";
    if (c == '\0') return "含有NUL字节";
  }
  if (style == PathStyle::Windows) {
    for (char c : line) {
      // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
      // characters without this cast.
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20) return "含有控制字符";
      if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return "含有Windows文件名不允许的字符";
    }
    if (isReservedDeviceName(line)) return "是Windows保留的设备名";
  }
  return {};
}
