// Our files beside libpng's at its default settings (zlib level 6, adaptive
// filters) for the same images: at most 1.5 times as large, although ours
// also carry the tEXt chunk (28 bytes) that libpng's do not.

#include "formats/png/png.hpp"

#include "tests/formats/png/qr_symbols.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

namespace {

void append(png_structp p, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
}
void noFlush(png_structp) {}

size_t libpngSize(const png_test::Grid& g) {
  std::string out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(p, &out, append, noFlush);
  const auto side = static_cast<png_uint_32>((g.size + 8) * 8);
  png_set_IHDR(p, info, side, side, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  const std::vector<uint8_t> image = png_test::ExpectedImage(g);
  const size_t line = static_cast<size_t>(g.size) + 9;
  for (png_uint_32 y = 0; y < side; ++y) {
    // 8 pixels per byte: the bytes after the filter byte are the packed row.
    png_write_row(p, const_cast<uint8_t*>(image.data() + y * line + 1));
  }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out.size();
}

TEST(PngSize, AtMostOneAndAHalfTimesLibpng) {
  const std::vector<std::string> texts = {
      "P-A001",
      "P-123456789",
      "12345",
      "HELLO WORLD",
      "p-a001",
      "TASK7-000123",                    // version 1
      "https://example.com/a",           // version 2
      png_test::PrintableText(100, 1),   // version 5
      png_test::PrintableText(500, 2),   // version 13
      png_test::PrintableText(2953, 3),  // version 40
  };
  for (const std::string& text : texts) {
    const png_test::Grid g = png_test::ReferenceSymbol(text);
    std::string ours;
    png::WriteQrPng(g.modules.data(), g.size, ours);
    const size_t theirs = libpngSize(g);
    EXPECT_LE(ours.size() * 2, theirs * 3) << text.substr(0, 20) << ": " << ours.size() << " bytes, libpng " << theirs;
  }
}

}  // namespace
