// The PNG reader against the writer: every file WriteQrPng makes reads back
// to its grid; damaged files are refused with a reason.

#include "formats/png/png_reader.hpp"

#include "formats/deflate/deflate.hpp"
#include "formats/deflate/inflate.hpp"
#include "formats/png/png.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace png {
namespace {

// The modules are exactly 0 or 1, so a grid read back can be compared byte for byte. mt19937 gives
// the same numbers for a seed on every platform, so a failing size fails again with the same grid.
std::vector<uint8_t> randomGrid(int size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> g(static_cast<size_t>(size * size));
  for (auto& m : g) m = static_cast<uint8_t>(rng() & 1);
  return g;
}

// ReadQrPng gets a bare pointer without a capacity, so grid has room for the largest symbol, 177 x
// 177, whatever the file holds. The round-trip test cuts it to the size that comes back before
// comparing.
Error read(const std::string& file, std::vector<uint8_t>& grid, int& size) {
  deflate_codec::Inflater inflater;
  std::string scratch;
  grid.assign(177 * 177, 0);
  return ReadQrPng(reinterpret_cast<const uint8_t*>(file.data()), file.size(), inflater, scratch, grid.data(), size);
}

TEST(PngReader, EveryWrittenSizeReadsBackToItsGrid) {
  for (int size = 1; size <= 177; size += (size < 30 ? 1 : 16)) {
    const auto grid = randomGrid(size, static_cast<uint32_t>(size));
    std::string file;
    WriteQrPng(grid.data(), size, file);
    std::vector<uint8_t> got;
    int gotSize = 0;
    Error e = read(file, got, gotSize);
    ASSERT_FALSE(e) << size << ": " << e.Text();
    ASSERT_EQ(gotSize, size);
    got.resize(grid.size());
    EXPECT_EQ(got, grid) << size;
  }
}

// Rewrites the CRC of the chunk whose type starts at typeAt (data_nbytes
// bytes of data), so that a change inside passes the CRC check.
void fixCrc(std::string& f, size_t typeAt, size_t data_nbytes) {
  // The CRC covers the four type bytes and the data but not the length field, hence data_nbytes +
  // 4. It is stored high byte first, right behind the data.
  const uint32_t crc = deflate_codec::Crc32(0, f.data() + typeAt, data_nbytes + 4);
  for (int k = 0; k < 4; ++k)
    f[typeAt + 4 + data_nbytes + static_cast<size_t>(k)] = static_cast<char>(crc >> (24 - 8 * k));
}

TEST(PngReader, DamagedFilesAreRefused) {
  const auto grid = randomGrid(21, 5);
  std::string clean;
  WriteQrPng(grid.data(), 21, clean);
  const size_t idat = clean.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // The pixels of a module row made of a dark and a light half: the same
  // scanlines with one byte changed, recompressed, under fresh CRCs.
  auto recompressed = [&](size_t line, size_t byte, uint8_t value) {
    deflate_codec::Inflater inf;
    std::string lines, why;
    size_t used = 0;
    const uint32_t n = (uint32_t(uint8_t(clean[idat - 4])) << 24) | (uint32_t(uint8_t(clean[idat - 3])) << 16) |
                       (uint32_t(uint8_t(clean[idat - 2])) << 8) | uint8_t(clean[idat - 1]);
    EXPECT_TRUE(inf.Inflate(true, clean.data() + idat + 4, n, 1 << 20, lines, used, why)) << why;
    // A scanline of this 21-module symbol has 30 bytes: byte 0 is the filter type, 1 to 4 the left
    // quiet zone, 5 to 25 the modules and 26 to 29 the right quiet zone.
    lines[line * 30 + byte] = static_cast<char>(value);
    // The two zlib header bytes, read as one number, must be a multiple of 31: 0x7801 is 30721, or
    // 31 * 991.
    std::string z = "\x78\x01";
    deflate_codec::DeflateAll(1, lines.data(), lines.size(), z);
    const uint32_t adler = deflate_codec::Adler32(1, lines.data(), lines.size());
    for (int k = 0; k < 4; ++k) z.push_back(static_cast<char>(adler >> (24 - 8 * k)));
    // The cut is before the old length field, so the new type lands at idat again, where fixCrc
    // expects it. The four characters 0000 only hold the place of the CRC.
    std::string f = clean.substr(0, idat - 4);
    for (int k = 0; k < 4; ++k) f.push_back(static_cast<char>(z.size() >> (24 - 8 * k)));
    f += "IDAT" + z + "0000";
    fixCrc(f, idat, z.size());
    f += clean.substr(idat + 4 + n + 4);
    return f;
  };
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  };
  std::vector<Case> cases;
  // Leaves the stored CRC as it was, unlike recompressed, which has to get past the CRC to reach
  // the pixel checks.
  auto flipped = [&](size_t at) {
    std::string f = clean;
    f[at] = static_cast<char>(f[at] ^ 0x10);
    return f;
  };
  cases.push_back({"signature", flipped(1), "signature"});
  // The IHDR data starts at offset 16, so 18 is the third byte of the width: 232 becomes 4328, and
  // the refusal must name the CRC.
  cases.push_back({"IHDR width", flipped(18), "CRC-32"});
  cases.push_back({"IDAT byte", flipped(idat + 20), "IDAT"});
  cases.push_back({"cut inside IDAT", clean.substr(0, idat + 30), "cut short"});
  cases.push_back({"no IEND", clean.substr(0, clean.size() - 12), "cut short"});
  cases.push_back({"a byte after IEND", clean + "x", "after IEND"});
  // Scanlines 0 to 31 are quiet zone, so 40 starts module row 1 and 80 starts module row 6. Byte
  // 10 is module column 5, and 0x0F makes four of its pixels dark and four light.
  cases.push_back({"filter byte 1", recompressed(40, 0, 1), "filter type"});
  cases.push_back({"half a module dark", recompressed(40 + 8 * 5, 10, 0x0F), "8 pixels of one colour"});
  cases.push_back({"one scanline of a module differs", recompressed(40 + 8 * 5 + 3, 10, 0x0F),
                   "scanline 83: not the same as the one above"});
  cases.push_back(
      {"filter byte 1 inside a module row", recompressed(40 + 8 * 5 + 4, 0, 1), "scanline 84: filter type"});
  cases.push_back({"the last scanline differs", recompressed(29 * 8 - 1, 10, 0x0F), "scanline 231: not the same"});
  // A 0 bit is dark, so 0x7F darkens just the leftmost pixel of byte 2.
  cases.push_back({"a dark pixel in the quiet zone", recompressed(8, 2, 0x7F), "quiet zone"});
  // The same scanlines compressed by zlib instead of our writer: accepted.
  cases.push_back({"another zlib stream of the same lines", recompressed(0, 0, 0), nullptr});
  for (const Case& c : cases) {
    std::vector<uint8_t> got;
    int size = 0;
    Error e = read(c.file, got, size);
    // A null reason marks a file that must be accepted. That case writes filter byte 0 over the 0
    // already there, so only the compression differs.
    if (c.reason == nullptr) {
      EXPECT_FALSE(e) << c.name << ": " << e.Text();
      continue;
    }
    ASSERT_TRUE(e) << c.name;
    EXPECT_NE(e.Text().find(c.reason), std::string::npos) << c.name << ": " << e.Text();
  }
}

}  // namespace
}  // namespace png
