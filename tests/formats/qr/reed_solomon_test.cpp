#include "formats/qr/reed_solomon.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace qr {
namespace {

// Carry-less shift-and-add multiplication reduced by 0x11D: the field's
// definition, without tables.
uint8_t slowMultiply(uint8_t a, uint8_t b) {
  unsigned product = 0;
  unsigned x = a;
  for (int i = 0; i < 8; ++i) {
    if ((b >> i) & 1) product ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  return static_cast<uint8_t>(product);
}

TEST(ReedSolomon, MultiplicationMatchesTheFieldDefinition) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(GfMultiply(static_cast<uint8_t>(a), static_cast<uint8_t>(b)),
                slowMultiply(static_cast<uint8_t>(a), static_cast<uint8_t>(b)))
          << a << " * " << b;
}

// Syndromes against Horner's rule with the field's definition (no tables),
// on random blocks: every valid block (its error correction made by the
// plain encoder) has all zero, one changed codeword anywhere makes one
// non-zero, and each value equals the slow evaluation.
TEST(ReedSolomon, SyndromesMatchTheSlowEvaluation) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const int ecLen = 1 + static_cast<int>(rng() % MAX_EC_CODEWORDS);
    const int dataLen = 1 + static_cast<int>(rng() % (255 - ecLen));
    std::vector<uint8_t> block(static_cast<size_t>(dataLen + ecLen));
    for (int i = 0; i < dataLen; ++i) block[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
    ReedSolomonSimple(block.data(), dataLen, ecLen, block.data() + dataLen);
    uint8_t s[MAX_EC_CODEWORDS];
    Syndromes(block.data(), static_cast<int>(block.size()), ecLen, s);
    for (int j = 0; j < ecLen; ++j) ASSERT_EQ(s[j], 0) << "valid block, syndrome " << j;

    block[rng() % block.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    Syndromes(block.data(), static_cast<int>(block.size()), ecLen, s);
    bool anyNonZero = false;
    for (int j = 0; j < ecLen; ++j) {
      uint8_t slow = 0;
      uint8_t x = 1;  // alpha^j by the definition
      for (int k = 0; k < j; ++k) x = slowMultiply(x, 2);
      for (uint8_t c : block) slow = static_cast<uint8_t>(slowMultiply(slow, x) ^ c);
      ASSERT_EQ(s[j], slow) << "syndrome " << j << " of a block of " << block.size();
      anyNonZero = anyNonZero || s[j] != 0;
    }
    EXPECT_TRUE(anyNonZero) << "a changed codeword went unnoticed";
  }
}

// The standard's worked example: "01234567" as version 1-M, 16 data
// codewords and 10 error-correction codewords.
TEST(ReedSolomon, WorkedExampleOfTheStandard) {
  const uint8_t data[16] = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                            0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
  const std::vector<uint8_t> expected = {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
  std::vector<uint8_t> ec(10);
  ReedSolomon(data, 16, 10, ec.data());
  EXPECT_EQ(ec, expected);
}

// A codeword of the code (data followed by its error-correction codewords,
// highest power first) vanishes at every root alpha^0 .. alpha^(n-1) of the
// generator.
TEST(ReedSolomon, CodewordsVanishAtTheGeneratorRoots) {
  std::mt19937 rng(7);
  for (int ecLen = 1; ecLen <= MAX_EC_CODEWORDS; ++ecLen) {
    for (int trial = 0; trial < 20; ++trial) {
      const int dataLen = static_cast<int>(rng() % 124);
      std::vector<uint8_t> word(static_cast<size_t>(dataLen + ecLen));
      for (int i = 0; i < dataLen; ++i) word[i] = static_cast<uint8_t>(rng());
      ReedSolomon(word.data(), dataLen, ecLen, word.data() + dataLen);
      for (int r = 0; r < ecLen; ++r) {
        const uint8_t root = GfPower(r);
        uint8_t value = 0;
        for (uint8_t c : word) value = static_cast<uint8_t>(slowMultiply(value, root) ^ c);
        ASSERT_EQ(value, 0) << "ec_len " << ecLen << " data_len " << dataLen << " root a^" << r;
      }
    }
  }
}

// The table-driven division (degrees of level L) and the plain shift
// register agree for every degree, including data of length 0.
TEST(ReedSolomon, FastDivisionMatchesTheSimpleOne) {
  std::mt19937 rng(11);
  for (int ecLen = 1; ecLen <= MAX_EC_CODEWORDS; ++ecLen) {
    for (int dataLen : {0, 1, 2, 19, 123}) {
      std::vector<uint8_t> data(static_cast<size_t>(dataLen));
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> fast(static_cast<size_t>(ecLen));
      std::vector<uint8_t> simple(static_cast<size_t>(ecLen));
      ReedSolomon(data.data(), dataLen, ecLen, fast.data());
      ReedSolomonSimple(data.data(), dataLen, ecLen, simple.data());
      ASSERT_EQ(fast, simple) << "ec_len " << ecLen << " data_len " << dataLen;
    }
  }
}

}  // namespace
}  // namespace qr
