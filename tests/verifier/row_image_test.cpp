/*
 * Checks how ImageOfRow turns a row's text, the prefix, the row number and the images per
 * subfolder into an image name, or into the kind that says why there is none. Rows count from 0
 * and subfolders from 1: with 3 per subfolder, row 2 is still in qr/1 and row 3 is the first in
 * qr/2.
 */
#include "verifier/row_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/task_layout.hpp"

namespace {

TEST(ImageOfRow, RowsToImages) {
  struct Case {
    std::string text, prefix;
    int64_t row, perFolder;
    RowImageKind kind;
    std::string name;  // for Image
  };
  const std::string tooLong(3000, 'x');  // more bytes than a version-40 symbol holds (2,953)
  const std::vector<Case> cases = {
      {"P-A1", "P-", 0, 3, RowImageKind::Image, "qr/1/A1.png"},
      {"P-A1", "P-", 2, 3, RowImageKind::Image, "qr/1/A1.png"},
      {"P-A1", "P-", 3, 3, RowImageKind::Image, "qr/2/A1.png"},
      {"P-编码", "P-", 10000, 10000, RowImageKind::Image, "qr/2/编码.png"},
      // Subfolders run on across workbooks.
      {"P-x", "P-", ROWS_PER_WORKBOOK, 10000, RowImageKind::Image, "qr/101/x.png"},
      {"Q-A1", "P-", 0, 3, RowImageKind::NoPrefix, ""},
      {"P", "P-", 0, 3, RowImageKind::NoPrefix, ""},
      {"P-a/b", "P-", 0, 3, RowImageKind::CannotName, ""},
      {"P-" + tooLong, "P-", 0, 3, RowImageKind::TooLongForQr, ""},
  };
  for (const Case& c : cases) {
    const RowImage r = ImageOfRow(c.text, c.prefix, c.row, c.perFolder);
    EXPECT_EQ(r.kind, c.kind) << c.text.substr(0, 20) << " row " << c.row;
    EXPECT_EQ(r.name, c.name) << c.text.substr(0, 20);
    if (c.kind == RowImageKind::CannotName) {
      EXPECT_FALSE(r.why.empty()) << c.text;
    }
    // The code is the text after the prefix, and it is set even when the row gets no image because
    // the code cannot be a file name or is too long.
    if (c.kind != RowImageKind::NoPrefix) {
      EXPECT_EQ(r.code, std::string_view(c.text).substr(c.prefix.size()));
    }
  }
}

}  // namespace
