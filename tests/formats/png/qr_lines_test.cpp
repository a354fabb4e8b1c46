#include "formats/png/qr_lines.hpp"

#include "tests/formats/png/png_test_util.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <vector>

namespace {

uint32_t zlibAdler(uint32_t adler, const std::vector<uint8_t>& data) {
  return static_cast<uint32_t>(adler32(adler, data.data(), static_cast<uInt>(data.size())));
}

// AdlerRepeat against zlib's Adler-32 of the repeats written out, from
// starting values near the modulus and with blocks of all 0xFF (the largest
// sums) and random bytes.
TEST(AdlerRepeat, MatchesAdlerOfTheRepeatsWrittenOut) {
  std::mt19937 rng(11);
  struct Case {
    uint32_t start;
    size_t block_nbytes;
    bool allFf;
    uint32_t count;
  };
  const Case cases[] = {
      {1, 30, false, 8},
      {1, 30, true, 32},
      {0xFFF0FFF0, 186, true, 8},
      {0x12345678, 186, false, 32},
      {1, 1, true, 1},
      {0xFFF0FFF0, 1, true, 65535},
      {1, 186, true, 0},
      {0x00010001, 10, false, 1000},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> block(k.block_nbytes, 0xFF);
    if (!k.allFf)
      for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> repeats;
    for (uint32_t i = 0; i < k.count; ++i) repeats.insert(repeats.end(), block.begin(), block.end());
    EXPECT_EQ(png::AdlerRepeat(k.start, zlibAdler(1, block), static_cast<uint32_t>(block.size()), k.count),
              zlibAdler(k.start, repeats))
        << k.block_nbytes << " bytes x " << k.count;
  }
}

// The distinct scanlines, read back bit by bit through LoadBits from every
// position, against the image built from the layout rules; the Adler-32
// against zlib's over the whole image.
TEST(BuildQrLines, HoldsTheDistinctScanlinesAndTheImageAdler) {
  for (int size : {1, 21, 50, 177}) {
    const png_test::Grid g = png_test::RandomGrid(size, static_cast<uint32_t>(size));
    auto lines = std::make_unique<png::QrLines>();
    png::BuildQrLines(g.modules.data(), size, *lines);
    const uint32_t n = static_cast<uint32_t>(size) + 9;
    ASSERT_EQ(lines->line_nbytes, n);
    ASSERT_EQ(lines->nlines, static_cast<uint32_t>(size) + 2);

    const std::vector<uint8_t> image = png_test::ExpectedImage(g);
    EXPECT_EQ(lines->adler, zlibAdler(1, image));

    // Line 0 is scanline 0, line 1 + r is scanline 32 + 8 r, the last line
    // is the last scanline; bytes past the last line read as 0 bits.
    std::vector<uint8_t> bits;
    for (uint32_t t = 0; t < lines->nlines; ++t) {
      const size_t scanline = t == 0 ? 0 : t + 1 == lines->nlines ? (size + 8) * 8 - 1 : 32 + 8 * (t - 1);
      for (uint32_t j = 0; j < n; ++j) bits.push_back(image[scanline * n + j] == 0xFF ? 1 : 0);
    }
    bits.resize(bits.size() + 2 * png::LOAD_NBYTES, 0);
    const uint32_t total = lines->nlines * n;
    for (uint32_t pos = 0; pos < total; ++pos) {
      const uint64_t loaded = png::LoadBits(lines->words, pos);
      uint64_t want = 0;
      for (uint32_t k = 0; k < png::LOAD_NBYTES; ++k) want |= uint64_t{bits[pos + k]} << k;
      ASSERT_EQ(loaded, want) << "size " << size << " position " << pos;
    }
  }
}

// QrLines built the plain way: every distinct scanline taken from the image
// of the layout rules, one bit per byte, and zlib's Adler-32 over the image.
std::unique_ptr<png::QrLines> plainLines(const png_test::Grid& g) {
  auto lines = std::make_unique<png::QrLines>();
  const uint32_t n = static_cast<uint32_t>(g.size) + 9;
  lines->size = static_cast<uint32_t>(g.size);
  lines->line_nbytes = n;
  lines->nlines = static_cast<uint32_t>(g.size) + 2;
  const std::vector<uint8_t> image = png_test::ExpectedImage(g);
  lines->adler = zlibAdler(1, image);
  for (uint64_t& w : lines->words) w = 0;
  uint32_t bit = 0;
  for (uint32_t t = 0; t < lines->nlines; ++t) {
    const size_t scanline = t == 0 ? 0 : t + 1 == lines->nlines ? (g.size + 8) * 8 - 1 : 32 + 8 * (t - 1);
    for (uint32_t j = 0; j < n; ++j, ++bit)
      if (image[scanline * n + j] == 0xFF) lines->words[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  return lines;
}

// BuildQrLines against the plain build, word for word (the spare words past
// the last line included) and its Adler-32, on random grids of every size
// with dark modules of any nonzero value, and on patterned grids: the zlib
// stream is made from these alone, so equal lines give equal files.
TEST(BuildQrLines, EqualsThePlainBuildForEverySize) {
  std::vector<png_test::Grid> grids;
  for (int size = 1; size <= png::MAX_QR_SIZE; ++size) {
    for (uint32_t seed = 1; seed <= 3; ++seed) grids.push_back(png_test::RandomGrid(size, seed * 1000 + size));
    png_test::Grid dark{size, std::vector<uint8_t>(static_cast<size_t>(size * size), 0xFF)};
    png_test::Grid light{size, std::vector<uint8_t>(static_cast<size_t>(size * size), 0)};
    png_test::Grid checker = light;
    for (int k = 0; k < size * size; ++k) checker.modules[static_cast<size_t>(k)] = (k / size + k % size) % 2 != 0;
    grids.push_back(dark);
    grids.push_back(light);
    grids.push_back(checker);
  }
  auto lines = std::make_unique<png::QrLines>();
  for (const png_test::Grid& g : grids) {
    // Modules at the very end of an allocation of their own: a read past the
    // last one would show in a sanitizer build.
    const std::vector<uint8_t> modules = g.modules;
    png::BuildQrLines(modules.data(), g.size, *lines);
    const auto plain = plainLines(g);
    ASSERT_EQ(lines->size, plain->size);
    ASSERT_EQ(lines->line_nbytes, plain->line_nbytes);
    ASSERT_EQ(lines->nlines, plain->nlines);
    EXPECT_EQ(lines->adler, plain->adler) << "size " << g.size;
    const uint32_t nwords = (plain->nlines * plain->line_nbytes + 63) / 64 + 2;
    for (uint32_t k = 0; k < nwords; ++k)
      ASSERT_EQ(lines->words[k], plain->words[k]) << "size " << g.size << " word " << k;
  }
}

}  // namespace
