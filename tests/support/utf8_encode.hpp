#pragma once

// The UTF-8 bytes of a character, for tests that build the text they expect
// from escapes and character references (the fuzz targets of the flags and
// of the XLSX writer, the XML probe of the workbook tests). Written apart
// from the workbook reader's own encoder (formats/xlsx/part_readers.cpp), so
// that no test checks that reader with itself.

#include <cstdint>
#include <string>

namespace test_support {

// Appends cp (at most U+10FFFF; a surrogate is encoded like any other value).
inline void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace test_support
