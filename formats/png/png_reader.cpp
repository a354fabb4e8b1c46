/*
 * Reads a QR image's PNG file back into its module grid, accepting one fixed layout. ReadQrPng
 * walks the chunks in order with a shared offset, takes the symbol's size from IHDR, inflates the
 * IDAT data into scratch and hands the scanlines to readGrid, which checks each pixel block and
 * fills the modules. Chunk data is pointed to inside the file buffer, not copied, and the first
 * failing check ends the read with its message.
 */
#include "formats/png/png_reader.hpp"

#include "formats/deflate/deflate.hpp"
#include "formats/deflate/inflate.hpp"
#include "formats/png/image_layout.hpp"
#include "formats/png/qr_lines.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace png {
namespace {

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t LIGHT = 0xFF;
constexpr uint8_t DARK = 0x00;

uint32_t getU32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

struct Chunk {
  std::string_view type;
  const uint8_t* data = nullptr;
  uint32_t nbytes = 0;
};

// The next chunk at file[at]; checks its frame and CRC-32 and moves at past it.
Error nextChunk(const uint8_t* file, size_t nbytes, size_t& at, Chunk& c) {
  // at never passes nbytes, so the subtraction cannot wrap; 12 bytes are the length, type and CRC
  // that even an empty chunk has.
  if (nbytes - at < 12) return Error("cut short before a chunk ends");
  const uint32_t length = getU32(file + at);
  // The length comes from the file, so it is compared with what is left before any pointer is
  // built from it.
  if (length > nbytes - at - 12) return Error("cut short inside a chunk");
  c.type = std::string_view(reinterpret_cast<const char*>(file + at + 4), 4);
  c.data = file + at + 8;
  c.nbytes = length;
  const uint32_t crc = getU32(file + at + 8 + length);
  // The CRC covers the four type bytes and the data, but not the length field.
  if (deflate_codec::Crc32(0, file + at + 4, size_t{length} + 4) != crc)
    return Error("chunk " + std::string(c.type) + ": CRC-32 does not match");
  at += size_t{length} + 12;
  return {};
}

Error expectChunk(const uint8_t* file, size_t nbytes, size_t& at, std::string_view type, Chunk& c) {
  if (Error e = nextChunk(file, nbytes, at, c)) return e;
  if (c.type != type) return Error("chunk " + std::string(type) + " expected, found another");
  return {};
}

// The scanlines as pixel rows of 8 x 8 module blocks.
Error readGrid(const std::string& lines, int size, uint8_t* modules) {
  // One bit per pixel and 8 pixels per module make each byte after the filter byte one module
  // column: size 21 gives 1 + 29 = 30 bytes a line and 29 * 8 = 232 lines.
  const size_t line_nbytes = static_cast<size_t>(size) + 2 * QUIET_MODULES + 1;
  const size_t nlines = (static_cast<size_t>(size) + 2 * QUIET_MODULES) * PIXELS_PER_MODULE;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(lines.data());
  for (size_t y = 0; y < nlines; ++y) {
    const uint8_t* line = p + y * line_nbytes;
    if (line[0] != 0) return Error("scanline " + std::to_string(y) + ": filter type is not 0");
    const size_t blockRow = y / PIXELS_PER_MODULE;
    const bool quietRow = blockRow < QUIET_MODULES || blockRow >= QUIET_MODULES + static_cast<size_t>(size);
    // Reached only when the block comparison below failed for this module row; y is then at least
    // 1, so the line above exists.
    if (y % PIXELS_PER_MODULE != 0) {
      // Within a module row every scanline repeats the first.
      if (std::memcmp(line, line - line_nbytes, line_nbytes) != 0)
        return Error("scanline " + std::to_string(y) + ": not the same as the one above within a module");
      continue;
    }
    // The rest of the module row at once: its lines, side by side, against
    // the same lines one line up, is every line against the one above. Only
    // where that fails are they taken one by one, for the error to name.
    const size_t repeats = std::min<size_t>(PIXELS_PER_MODULE - 1, nlines - y - 1);
    const bool sameBelow = std::memcmp(line + line_nbytes, line, repeats * line_nbytes) == 0;
    for (size_t x = 1; x < line_nbytes; ++x) {
      const size_t col = x - 1;
      const bool quiet = quietRow || col < QUIET_MODULES || col >= QUIET_MODULES + static_cast<size_t>(size);
      const uint8_t v = line[x];
      if (quiet ? v != LIGHT : (v != LIGHT && v != DARK))
        return Error("scanline " + std::to_string(y) + ", byte " + std::to_string(x) +
                     (quiet ? ": the quiet zone is not light" : ": a module is not 8 pixels of one colour"));
      if (!quiet) modules[(blockRow - QUIET_MODULES) * static_cast<size_t>(size) + col - QUIET_MODULES] = v == DARK;
    }
    // With the loop's own increment this lands on the next module row: 32 becomes 39, then 40.
    if (sameBelow) y += repeats;  // their filter bytes are this line's 0
  }
  return {};
}

}  // namespace

Error ReadQrPng(const uint8_t* file, size_t nbytes, deflate_codec::Inflater& inflater, std::string& scratch,
                uint8_t* modules, int& size) {
  // Stays 0 on every error return, though modules may be partly filled by then if the grid check
  // fails.
  size = 0;
  if (nbytes < sizeof SIGNATURE || std::memcmp(file, SIGNATURE, sizeof SIGNATURE) != 0)
    return Error("no PNG signature");
  size_t at = sizeof SIGNATURE;
  Chunk c;
  if (Error e = expectChunk(file, nbytes, at, "IHDR", c)) return e;
  if (c.nbytes != 13) return Error("IHDR is not 13 bytes");
  const uint32_t width = getU32(c.data);
  const uint32_t height = getU32(c.data + 4);
  if (c.data[8] != 1 || c.data[9] != 0 || c.data[10] != 0 || c.data[11] != 0 || c.data[12] != 0)
    return Error("IHDR is not 1-bit greyscale, Deflate, filter method 0, no interlace");
  // The tests run left to right: more than 8 modules are ensured before 8 are subtracted, so the
  // unsigned difference cannot wrap. Widths from 72 (1 module) to 1480 (177 modules) in steps of 8
  // pass, which also bounds the products below.
  if (width != height || width % PIXELS_PER_MODULE != 0 || width / PIXELS_PER_MODULE <= 2 * QUIET_MODULES ||
      width / PIXELS_PER_MODULE - 2 * QUIET_MODULES > MAX_QR_SIZE)
    return Error("IHDR: " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is no symbol of 8 x 8-pixel modules with its quiet zone");
  const int modulesPerSide = static_cast<int>(width / PIXELS_PER_MODULE - 2 * QUIET_MODULES);

  if (Error e = expectChunk(file, nbytes, at, "tEXt", c)) return e;
  // Only the keyword and its NUL separator are compared; the text after them may be anything.
  if (c.nbytes < 9 || std::memcmp(c.data, "Software\0", 9) != 0) return Error("tEXt is not the Software text");
  if (Error e = expectChunk(file, nbytes, at, "IDAT", c)) return e;
  // Kept aside because c is reused for IEND, so the whole chunk sequence is checked before
  // anything is inflated.
  const uint8_t* idat = c.data;
  const uint32_t idat_nbytes = c.nbytes;
  if (Error e = expectChunk(file, nbytes, at, "IEND", c)) return e;
  if (c.nbytes != 0) return Error("IEND is not empty");
  if (at != nbytes) return Error("bytes after IEND");

  const size_t expected = (size_t{width} / 8 + 1) * height;  // one byte per 8 pixels, a filter byte per line
  size_t consumed = 0;
  std::string why;
  // expected is also the output limit, so a stream that holds more fails here, and one that holds
  // less fails the size check below.
  if (!inflater.Inflate(true, idat, idat_nbytes, expected, scratch, consumed, why)) return Error("IDAT: " + why);
  if (consumed != idat_nbytes) return Error("IDAT: bytes after the zlib stream");
  if (scratch.size() != expected)
    return Error("IDAT: " + std::to_string(scratch.size()) + " bytes of scanlines, " + std::to_string(expected) +
                 " expected");
  // readGrid indexes the scanlines without bounds checks of its own, so it relies on scratch
  // having exactly the expected size.
  if (Error e = readGrid(scratch, modulesPerSide, modules)) return e;
  size = modulesPerSide;
  return {};
}

}  // namespace png
