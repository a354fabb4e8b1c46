#pragma once

// Helpers of the PNG writer's tests: the image a symbol must decode to, a
// chunk splitter and zlib's own inflate.

#include <cstdint>
#include <string>
#include <vector>

namespace png_test {

// A module grid, row-major, nonzero = dark.
struct Grid {
  int size = 0;
  std::vector<uint8_t> modules;
};

// The decoded image data of a grid, built from the layout rules directly:
// (size + 8) * 8 scanlines of a filter byte 0 and size + 8 bytes, 0x00 dark,
// 0xFF light, 32 light scanlines above and below, each module row 8 times
// with 4 light bytes on either side.
std::vector<uint8_t> ExpectedImage(const Grid& grid);

struct Chunk {
  std::string type;
  std::string data;
  uint32_t crc = 0;  // as stored
};

// Splits a PNG file after its 8-byte signature into chunks. Returns false
// if the file is cut or does not start with the signature.
bool SplitChunks(const std::string& file, std::vector<Chunk>& chunks);

// CRC-32 over type and data, computed by zlib.
uint32_t ChunkCrc(const Chunk& chunk);

struct Inflated {
  bool ok = false;    // Z_STREAM_END reached, nothing left over
  std::string error;  // zlib's message otherwise
  std::vector<uint8_t> data;
};

// Inflates a zlib stream (header, Deflate data, Adler-32) with zlib, which
// also checks the Adler-32.
Inflated InflateZlib(const std::string& stream);

// A random grid; dark modules get random nonzero values.
Grid RandomGrid(int size, uint32_t seed);

uint32_t BigEndian32(const std::string& s, size_t at);

}  // namespace png_test
