/*
 * Gives the PNG tests a second opinion on the writer's files, built on zlib and on a plain
 * pixel-by-pixel rendering. A file is split into chunks, each stored CRC is compared with a
 * recomputed one, and the IDAT data is inflated and held against the image expected for the grid.
 * The functions share no state, and failures come back as results, so the calling test decides
 * what to report.
 */
#include "tests/formats/png/png_test_util.hpp"

#include <zlib.h>

#include <random>

namespace png_test {

std::vector<uint8_t> ExpectedImage(const Grid& grid) {
  const int side = grid.size + 8;
  std::vector<uint8_t> image;
  image.reserve(static_cast<size_t>(side * 8 * (side + 1)));
  for (int y = 0; y < side * 8; ++y) {
    image.push_back(0);  // filter type None
    // Scanlines 0 to 31 give rows -4 to -1, and 32 gives row 0. The range checks come before the
    // lookup, so quiet-zone positions never index the grid.
    const int row = y / 8 - 4;
    for (int x = 0; x < side; ++x) {
      const int col = x - 4;
      const bool dark = row >= 0 && row < grid.size && col >= 0 && col < grid.size &&
                        grid.modules[static_cast<size_t>(row * grid.size + col)] != 0;
      image.push_back(dark ? 0x00 : 0xFF);
    }
  }
  return image;
}

// The caller makes sure that four bytes exist at this offset. The cast stops a negative char from
// spreading its sign bits over v.
uint32_t BigEndian32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint8_t>(s[at + k]);
  return v;
}

bool SplitChunks(const std::string& file, std::vector<Chunk>& chunks) {
  static const char SIGNATURE[] = "\x89PNG\r\n\x1a\n";
  chunks.clear();
  if (file.compare(0, 8, std::string(SIGNATURE, 8)) != 0) return false;
  size_t at = 8;
  while (at < file.size()) {
    if (file.size() - at < 12) return false;
    const uint32_t n = BigEndian32(file, at);
    // Compares by subtraction, after the 12 bytes of length, type and CRC are known to be there,
    // so a huge n cannot wrap the sum.
    if (file.size() - at - 12 < n) return false;
    Chunk c;
    c.type = file.substr(at + 4, 4);
    c.data = file.substr(at + 8, n);
    c.crc = BigEndian32(file, at + 8 + n);
    chunks.push_back(std::move(c));
    at += 12 + n;
  }
  return true;
}

uint32_t ChunkCrc(const Chunk& chunk) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data.data()), static_cast<uInt>(chunk.data.size()));
  return static_cast<uint32_t>(crc);
}

Inflated InflateZlib(const std::string& stream) {
  Inflated result;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    result.error = "inflateInit failed";
    return result;
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  zs.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  uint8_t buf[16384];
  while (rc == Z_OK) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Only the part of buf that this call filled is kept; a cut stream thus still returns what was
    // decoded before the error.
    result.data.insert(result.data.end(), buf, buf + (sizeof buf - zs.avail_out));
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // cut off
  }
  if (rc == Z_STREAM_END && zs.avail_in == 0) {
    result.ok = true;
  } else if (rc == Z_STREAM_END) {
    result.error = std::to_string(zs.avail_in) + " bytes after the end of the stream";
  } else {
    result.error = zs.msg != nullptr ? zs.msg : "inflate returned " + std::to_string(rc);
  }
  inflateEnd(&zs);
  return result;
}

Grid RandomGrid(int size, uint32_t seed) {
  std::mt19937 rng(seed);
  Grid g{size, std::vector<uint8_t>(static_cast<size_t>(size * size))};
  for (uint8_t& m : g.modules) {
    const auto r = static_cast<uint32_t>(rng());
    // Bit 0 decides dark or light and the bits from 8 up choose the value, 1 to 255: r = 0xFF01
    // gives 1 + 255 % 255 = 1, never 0.
    m = (r & 1) != 0 ? static_cast<uint8_t>(1 + (r >> 8) % 255) : 0;
  }
  return g;
}

}  // namespace png_test
