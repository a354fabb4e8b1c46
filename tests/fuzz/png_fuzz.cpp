// The PNG writer on arbitrary module grids: the first byte picks the side
// (1..177 modules), the following bits fill the modules row by row (1 =
// dark; missing bits are light). The file is taken apart chunk by chunk, its
// CRCs checked, the IDAT stream inflated with zlib and every decoded
// scanline compared with what the modules call for.

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/png/png.hpp"
#include "fuzz_check.hpp"

namespace {

constexpr int MAX_SIDE = 177;
constexpr int QUIET = 4;
constexpr int PIXELS = 8;

uint32_t be32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Chunk {
  std::string type;
  std::string body;
};

std::vector<Chunk> chunks(const std::string& file) {
  FUZZ_CHECK(file.size() >= 8 && std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) == 0, "no PNG signature");
  std::vector<Chunk> out;
  size_t pos = 8;
  while (pos < file.size()) {
    FUZZ_CHECK(pos + 12 <= file.size(), "cut chunk at %zu", pos);
    uint32_t n = be32(file, pos);
    FUZZ_CHECK(pos + 12 + n <= file.size(), "chunk of %u bytes runs past the end", n);
    const auto* typeAndBody = reinterpret_cast<const Bytef*>(file.data() + pos + 4);
    FUZZ_CHECK(crc32(0, typeAndBody, 4 + n) == be32(file, pos + 8 + n), "bad CRC");
    out.push_back({file.substr(pos + 4, 4), file.substr(pos + 8, n)});
    pos += 12 + n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int side = 1 + data[0] % MAX_SIDE;
  std::vector<uint8_t> modules(size_t(side) * side);
  for (size_t i = 0; i < modules.size(); ++i) {
    size_t byte = 1 + i / 8;
    modules[i] = byte < size ? (data[byte] >> (7 - i % 8)) & 1 : 0;
  }
  std::string file;
  png::WriteQrPng(modules.data(), side, file);

  const std::vector<Chunk> cs = chunks(file);
  FUZZ_CHECK(
      cs.size() == 4 && cs[0].type == "IHDR" && cs[1].type == "tEXt" && cs[2].type == "IDAT" && cs[3].type == "IEND",
      "chunks are not IHDR tEXt IDAT IEND");
  const uint32_t px = uint32_t(side + 2 * QUIET) * PIXELS;
  const std::string& ihdr = cs[0].body;
  FUZZ_CHECK(ihdr.size() == 13 && be32(ihdr, 0) == px && be32(ihdr, 4) == px &&
                 ihdr.substr(8) == std::string("\x01\x00\x00\x00\x00", 5),
             "IHDR");
  FUZZ_CHECK(cs[1].body.compare(0, 9, std::string("Software\0", 9)) == 0, "tEXt keyword");
  FUZZ_CHECK(cs[3].body.empty(), "IEND with data");

  // Inflate the zlib stream (header and Adler-32 checked by zlib); one byte of
  // room more than needed shows a stream that is too long.
  const size_t stride = 1 + (px + 7) / 8;
  std::string raw(stride * px + 1, '\0');
  uLongf rawSize = static_cast<uLongf>(raw.size());
  int rc = uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, reinterpret_cast<const Bytef*>(cs[2].body.data()),
                      static_cast<uLong>(cs[2].body.size()));
  FUZZ_CHECK(rc == Z_OK, "inflate: %d", rc);
  FUZZ_CHECK(rawSize == stride * px, "%lu decoded bytes, want %zu", (unsigned long)rawSize, stride * px);

  // Every scanline: filter byte 0, then one byte per module column, 0x00 dark
  // and 0xFF light, 4 light modules on each side; 32 light lines above and
  // below; each module row 8 times.
  std::string want(stride, '\xFF');
  want[0] = '\0';
  for (uint32_t y = 0; y < px; ++y) {
    int row = int(y / PIXELS) - QUIET;
    std::fill(want.begin() + 1, want.end(), '\xFF');
    if (row >= 0 && row < side) {
      for (int col = 0; col < side; ++col) {
        if (modules[size_t(row) * side + col]) want[size_t(1 + QUIET + col)] = '\0';
      }
    }
    FUZZ_CHECK(raw.compare(y * stride, stride, want) == 0, "scanline %u of a %d-module symbol", y, side);
  }
  return 0;
}
