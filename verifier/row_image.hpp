#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The image a listed row must have: row i (from 0, across the workbooks)
// whose text is prefix + c has "qr/{subfolder of i}/{c}.png"
// (layout/task_layout.hpp), unless c cannot name a file or prefix + c is too
// long for a QR symbol.

enum class RowImageKind {
  NoPrefix,      // the row does not begin with the prefix
  CannotName,    // the code cannot name a file (why says how)
  TooLongForQr,  // prefix + code is too long for a QR symbol
  Image,         // name is the image's relative name
};

struct RowImage {
  RowImageKind kind = RowImageKind::NoPrefix;
  std::string_view code;  // the row without the prefix (not for NoPrefix)
  std::string why;        // for CannotName
  std::string name;       // for Image: "qr/{k}/{code}.png"
};

// The image of row (from 0) with text, perFolder images per subfolder.
RowImage ImageOfRow(std::string_view text, std::string_view prefix, int64_t row, int64_t perFolder);
