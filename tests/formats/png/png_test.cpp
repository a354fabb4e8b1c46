#include "formats/png/png.hpp"

#include "tests/formats/png/png_test_util.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using png_test::Chunk;
using png_test::Grid;

std::string write(const Grid& g) {
  std::string out;
  png::WriteQrPng(g.modules.data(), g.size, out);
  return out;
}

// Every rule of the file layout, checked against zlib's inflate and CRC-32.
::testing::AssertionResult FileIsRight(const Grid& g, const std::string& file) {
  std::vector<Chunk> chunks;
  if (!png_test::SplitChunks(file, chunks)) return ::testing::AssertionFailure() << "not a chunk sequence";
  std::string order;
  for (const Chunk& c : chunks) order += c.type + " ";
  if (order != "IHDR tEXt IDAT IEND ") return ::testing::AssertionFailure() << "chunks: " << order;
  for (const Chunk& c : chunks) {
    if (png_test::ChunkCrc(c) != c.crc) return ::testing::AssertionFailure() << "bad CRC of " << c.type;
  }

  const std::string& ihdr = chunks[0].data;
  const uint32_t side = static_cast<uint32_t>(g.size + 8) * 8;
  if (ihdr.size() != 13 || png_test::BigEndian32(ihdr, 0) != side || png_test::BigEndian32(ihdr, 4) != side ||
      ihdr.substr(8) != std::string("\x01\x00\x00\x00\x00", 5)) {
    return ::testing::AssertionFailure() << "IHDR wrong";
  }
  if (chunks[1].data != std::string("Software\0qrbatch", 16)) {
    return ::testing::AssertionFailure() << "tEXt holds " << chunks[1].data;
  }
  if (!chunks[3].data.empty()) return ::testing::AssertionFailure() << "IEND not empty";

  // zlib header: method 8 with a window of at most 32 KiB, no dictionary,
  // check bits right; then one block, the final one, with the fixed codes.
  const std::string& z = chunks[2].data;
  if (z.size() < 7) return ::testing::AssertionFailure() << "IDAT too short";
  const auto cmf = static_cast<uint8_t>(z[0]);
  const auto flg = static_cast<uint8_t>(z[1]);
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) {
    return ::testing::AssertionFailure() << "zlib header " << int{cmf} << " " << int{flg};
  }
  if ((static_cast<uint8_t>(z[2]) & 0x7) != 0x3) {
    return ::testing::AssertionFailure() << "first block is not a final fixed-code block";
  }
  png_test::Inflated inflated = png_test::InflateZlib(z);
  if (!inflated.ok) return ::testing::AssertionFailure() << "inflate: " << inflated.error;
  const uLong adler = adler32(1, inflated.data.data(), static_cast<uInt>(inflated.data.size()));
  if (png_test::BigEndian32(z, z.size() - 4) != adler) return ::testing::AssertionFailure() << "Adler-32";

  const std::vector<uint8_t> expected = png_test::ExpectedImage(g);
  const size_t line = static_cast<size_t>(g.size) + 9;
  if (inflated.data.size() != expected.size()) {
    return ::testing::AssertionFailure() << inflated.data.size() << " bytes decoded, " << expected.size()
                                         << " expected";
  }
  for (size_t k = 0; k < expected.size(); ++k) {
    if (inflated.data[k] != expected[k]) {
      return ::testing::AssertionFailure() << "scanline " << k / line << " byte " << k % line << " is "
                                           << int{inflated.data[k]} << ", expected " << int{expected[k]};
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(WriteQrPng, RandomGridsOfEverySymbolSize) {
  for (int size = 21; size <= 177; size += 4) {
    for (uint32_t seed = 1; seed <= 2; ++seed) {
      const Grid g = png_test::RandomGrid(size, seed * 1000 + static_cast<uint32_t>(size));
      const std::string file = write(g);
      EXPECT_TRUE(FileIsRight(g, file)) << "size " << size << " seed " << seed;
      // The bound a reader trusts to refuse larger files unread.
      EXPECT_LE(file.size(), png::QrPngBound(size)) << "size " << size;
      EXPECT_LE(file.size(), png::MaxQrPngNbytes()) << "size " << size;
    }
  }
}

Grid pattern(int size, const std::function<bool(int, int)>& dark) {
  Grid g{size, std::vector<uint8_t>(static_cast<size_t>(size * size))};
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c) g.modules[static_cast<size_t>(r * size + c)] = dark(r, c) ? 1 : 0;
  return g;
}

// Random modules compress worst; a checkerboard at the largest size is the
// most expensive grid for literals. Both fit the largest file's bound, which
// stays small enough to read an image whole.
TEST(WriteQrPng, LargestFileBoundHoldsAndIsSmall) {
  const Grid checker = pattern(177, [](int r, int c) { return (r + c) % 2 == 0; });
  EXPECT_LE(write(checker).size(), png::MaxQrPngNbytes());
  EXPECT_EQ(png::MaxQrPngNbytes(), png::QrPngBound(177));
  EXPECT_LT(png::MaxQrPngNbytes(), size_t{64} << 10);
}

// Grids with long runs, equal rows and rows equal to the quiet zone: the
// cases where copies and runs reach their limits.
TEST(WriteQrPng, PatternedGrids) {
  struct Case {
    const char* name;
    std::function<bool(int, int)> dark;
  };
  const std::vector<Case> cases = {
      {"all dark", [](int, int) { return true; }},
      {"all light", [](int, int) { return false; }},
      {"checkerboard", [](int r, int c) { return (r + c) % 2 == 0; }},
      {"columns", [](int, int c) { return c % 2 == 0; }},
      {"wide columns", [](int, int c) { return c / 7 % 2 == 0; }},
      {"rows", [](int r, int) { return r % 2 == 0; }},
      {"row pairs", [](int r, int) { return r / 2 % 2 == 0; }},
      {"top half dark", [](int r, int) { return r < 40; }},
      {"left half dark", [](int, int c) { return c < 90; }},
      {"diagonal", [](int r, int c) { return r == c; }},
      {"one light column", [](int, int c) { return c != 5; }},
      {"light first and last rows", [](int r, int c) { return r > 0 && r % 20 != 19 && (r * c) % 3 == 0; }},
      {"rows differing in one module", [](int r, int c) { return c != r; }},
  };
  for (const Case& k : cases) {
    for (int size : {1, 2, 3, 21, 57, 177}) {
      const Grid g = pattern(size, k.dark);
      EXPECT_TRUE(FileIsRight(g, write(g))) << k.name << ", size " << size;
    }
  }
  // The last module row light, like the bottom quiet zone.
  Grid g = png_test::RandomGrid(25, 7);
  for (int c = 0; c < 25; ++c) g.modules[static_cast<size_t>(24 * 25 + c)] = 0;
  EXPECT_TRUE(FileIsRight(g, write(g)));
}

TEST(WriteQrPng, RandomGridsWithRepeatedRows) {
  for (int size : {21, 45, 101, 177}) {
    Grid g = png_test::RandomGrid(size, 99);
    for (int r = 1; r < size; r += 3) {
      for (int c = 0; c < size; ++c) {
        g.modules[static_cast<size_t>(r * size + c)] = g.modules[static_cast<size_t>((r - 1) * size + c)];
      }
    }
    EXPECT_TRUE(FileIsRight(g, write(g))) << "size " << size;
  }
}

TEST(WriteQrPng, AnyNonzeroValueIsDark) {
  Grid ones = png_test::RandomGrid(33, 5);
  Grid values = ones;
  const uint8_t darks[] = {1, 2, 0x80, 0xFF};
  for (size_t k = 0; k < ones.modules.size(); ++k) {
    if (ones.modules[k] != 0) {
      ones.modules[k] = 1;
      values.modules[k] = darks[k % 4];
    }
  }
  EXPECT_EQ(write(ones), write(values));
}

TEST(WriteQrPng, ClearsOutAndKeepsItsBuffer) {
  const Grid big = png_test::RandomGrid(177, 3);
  const Grid small = png_test::RandomGrid(21, 4);
  std::string out(100000, 'x');
  png::WriteQrPng(big.modules.data(), big.size, out);
  EXPECT_EQ(out, write(big));
  const char* buffer = out.data();
  png::WriteQrPng(small.modules.data(), small.size, out);
  EXPECT_EQ(out, write(small));
  EXPECT_EQ(out.data(), buffer);
}

// Workers call the writer at the same time; each file must come out as when
// written alone (a thread sanitizer build also sees any shared state).
TEST(WriteQrPng, ConcurrentCallsGiveTheSameFiles) {
  std::vector<Grid> grids;
  std::vector<std::string> alone;
  for (int k = 0; k < 4; ++k) {
    grids.push_back(png_test::RandomGrid(21 + 40 * k, static_cast<uint32_t>(k)));
    alone.push_back(write(grids.back()));
  }
  std::vector<std::string> together(grids.size());
  std::vector<std::thread> threads;
  for (size_t k = 0; k < grids.size(); ++k) {
    threads.emplace_back([&, k] {
      for (int round = 0; round < 20; ++round) png::WriteQrPng(grids[k].modules.data(), grids[k].size, together[k]);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(together, alone);
}

TEST(WriteQrPng, SizesOutsideOneTo177GiveNothing) {
  const std::vector<uint8_t> modules(178 * 178, 1);
  for (int size : {0, -1, 178, 1000}) {
    std::string out = "old";
    png::WriteQrPng(modules.data(), size, out);
    EXPECT_TRUE(out.empty()) << size;
  }
}

// The version-1 symbol of "P-A001" (level L, mask 0). libpng 1.6 at its
// default settings (zlib level 6, adaptive filters, no text chunk) writes
// its 232 x 232 image in 234 bytes; our file, text chunk included, stays
// within 1.5 times that: 351 bytes.
TEST(WriteQrPng, VersionOneFileIsSmall) {
  const char* const ART[] = {
      "#######..#.##.#######", "#.....#..###..#.....#", "#.###.#.##.##.#.###.#", "#.###.#..#.#..#.###.#",
      "#.###.#...#.#.#.###.#", "#.....#.....#.#.....#", "#######.#.#.#.#######", "........##.##........",
      "###.########.##...#..", ".#.#.#...#....#..#.##", "#####.####..#...##.#.", ".###...##.#...#..###.",
      "##.####...#.#.#.#.#..", "........##.#.#.#...#.", "#######.#.##.###..###", "#.....#.#.####.###..#",
      "#.###.#.#..#.###..#.#", "#.###.#..##...##.#.#.", "#.###.#.#.#.#...#.#.#", "#.....#.##....##...##",
      "#######.###.#.#.#.#.#",
  };
  Grid g{21, {}};
  for (const char* row : ART)
    for (int c = 0; c < 21; ++c) g.modules.push_back(row[c] == '#' ? 1 : 0);
  const std::string file = write(g);
  EXPECT_TRUE(FileIsRight(g, file));
  EXPECT_LE(file.size(), 351u);
}

}  // namespace
