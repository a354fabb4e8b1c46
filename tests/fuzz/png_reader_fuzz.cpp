// The PNG reader on arbitrary bytes (seeded with files the writer made): it
// must never crash, read out of bounds or hang; what it accepts must be a
// grid that the writer turns back into the very same file.

#include <string>

#include "formats/deflate/inflate.hpp"
#include "formats/png/png.hpp"
#include "formats/png/png_reader.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static deflate_codec::Inflater inflater;
  static std::string lines, again;
  static uint8_t grid[177 * 177];
  int side = 0;
  if (png::ReadQrPng(data, size, inflater, lines, grid, side)) return 0;
  FUZZ_CHECK(side >= 1 && side <= 177, "side %d", side);
  // An accepted file decodes to exactly the writer's scanlines for its grid.
  png::WriteQrPng(grid, side, again);
  std::string linesAgain;
  int sideAgain = 0;
  static uint8_t grid_again[177 * 177];
  FUZZ_CHECK(!png::ReadQrPng(reinterpret_cast<const uint8_t*>(again.data()), again.size(), inflater, linesAgain,
                             grid_again, sideAgain),
             "the writer's own file of an accepted grid is refused");
  FUZZ_CHECK(linesAgain == lines, "an accepted file's scanlines differ from the writer's");
  return 0;
}
