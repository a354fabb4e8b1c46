#include "formats/png/png.hpp"

#include "formats/deflate/deflate.hpp"
#include "formats/png/image_layout.hpp"
#include "formats/png/qr_lines.hpp"
#include "formats/png/qr_zlib.hpp"

#include <cstring>

namespace png {
namespace {

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t BIT_DEPTH = 1;
constexpr uint8_t COLOUR_GREYSCALE = 0;
// tEXt: keyword, NUL separator, text (Latin-1, no NUL).
constexpr char SOFTWARE_TEXT[] = "Software\0qrbatch";
constexpr uint32_t SOFTWARE_TEXT_NBYTES = sizeof SOFTWARE_TEXT - 1;
constexpr uint32_t IHDR_NBYTES = 13;
// Length, type and CRC around the data of a chunk.
constexpr size_t CHUNK_FRAME_NBYTES = 12;

uint8_t* putU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
  return p + 4;
}

// Writes the length and type of a chunk whose data follows at the returned
// pointer.
uint8_t* beginChunk(uint8_t* p, const char* type, uint32_t data_nbytes) {
  p = putU32(p, data_nbytes);
  std::memcpy(p, type, 4);
  return p + 4;
}

// Writes the CRC of the chunk whose type starts at type and whose data ends
// at end.
uint8_t* endChunk(uint8_t* type, uint8_t* end) {
  return putU32(end, deflate_codec::Crc32(0, type, static_cast<size_t>(end - type)));
}

// Bytes of every file of a symbol of size modules per side but its zlib
// stream: signature, the four chunks' frames, IHDR's and tEXt's data.
constexpr size_t FRAME_NBYTES = sizeof SIGNATURE + 4 * CHUNK_FRAME_NBYTES + IHDR_NBYTES + SOFTWARE_TEXT_NBYTES;

}  // namespace

size_t QrPngBound(int size) { return FRAME_NBYTES + QrZlibBound(size); }

size_t MaxQrPngNbytes() { return QrPngBound(MAX_QR_SIZE); }

void WriteQrPng(const uint8_t* modules, int size, std::string& out) {
  out.clear();
  if (size < 1 || size > MAX_QR_SIZE) return;

  QrLines lines;
  BuildQrLines(modules, size, lines);

  out.resize(QrPngBound(size));
  uint8_t* const begin = reinterpret_cast<uint8_t*>(out.data());
  uint8_t* p = begin;
  std::memcpy(p, SIGNATURE, sizeof SIGNATURE);
  p += sizeof SIGNATURE;

  const uint32_t side = (static_cast<uint32_t>(size) + 2 * QUIET_MODULES) * PIXELS_PER_MODULE;
  uint8_t* type = p + 4;
  p = beginChunk(p, "IHDR", IHDR_NBYTES);
  p = putU32(p, side);  // width
  p = putU32(p, side);  // height
  *p++ = BIT_DEPTH;
  *p++ = COLOUR_GREYSCALE;
  *p++ = 0;  // compression method: Deflate
  *p++ = 0;  // filter method: adaptive, with a filter type byte per scanline
  *p++ = 0;  // no interlace
  p = endChunk(type, p);

  type = p + 4;
  p = beginChunk(p, "tEXt", SOFTWARE_TEXT_NBYTES);
  std::memcpy(p, SOFTWARE_TEXT, SOFTWARE_TEXT_NBYTES);
  p = endChunk(type, p + SOFTWARE_TEXT_NBYTES);

  type = p + 4;
  uint8_t* length = p;
  p = beginChunk(p, "IDAT", 0);
  size_t zlib_nbytes = WriteQrZlib(lines, p);
  putU32(length, static_cast<uint32_t>(zlib_nbytes));
  p = endChunk(type, p + zlib_nbytes);

  type = p + 4;
  p = beginChunk(p, "IEND", 0);
  p = endChunk(type, p);

  out.resize(static_cast<size_t>(p - begin));
}

}  // namespace png
