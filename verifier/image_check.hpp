#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/deflate/inflate.hpp"
#include "formats/qr/qr.hpp"

// One worker's scratch space for checking images (about 60 KiB).
struct ImageScratch {
  deflate_codec::Inflater inflater;
  std::string lines;
  uint8_t grid[qr::MAX_SIZE * qr::MAX_SIZE];
  qr::Symbol symbol;
  std::string read;
};

// Checks the bytes of an image file against the text its symbol must hold
// (prefix + code): a PNG as qrbatch writes it, whose pixels are an exact grid
// of 8 x 8 blocks with the quiet zone; the module grid equal to the encoder's
// symbol for text; and the grid read back by the QR reader to exactly text.
// Returns an empty string when all holds, else what is wrong (Chinese, for
// the "[error] : " line).
std::string CheckImage(const std::string& file, std::string_view text, ImageScratch& s);
