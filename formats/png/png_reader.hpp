#pragma once

// Reader of the PNG files that WriteQrPng writes, the other way round: the
// file must be exactly such a file (signature; IHDR, tEXt "Software", one
// IDAT, IEND in this order, each with its CRC-32; a square 1-bit greyscale
// image without interlace; a zlib stream with its Adler-32 that inflates to
// exactly the image's scanlines, each with filter type 0), and its pixels an
// exact grid of 8 x 8 blocks with a light quiet zone of 4 modules. What comes
// out is the module grid. Any damage is an error naming what is wrong; no
// input makes it read out of bounds or loop without end.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.hpp"

namespace deflate_codec {
class Inflater;
}

namespace png {

// Reads file (nbytes bytes) into modules[row * size + col] (1 = dark), room
// for 177 * 177 modules; size receives the modules per side (1..177).
// scratch holds the inflated scanlines (its capacity is reused).
Error ReadQrPng(const uint8_t* file, size_t nbytes, deflate_codec::Inflater& inflater, std::string& scratch,
                uint8_t* modules, int& size);

}  // namespace png
