#pragma once

// The fixed Huffman codes of Deflate (RFC 1951, 3.2.6) as ready-to-write bit
// patterns, and the LSB-first bit writer that writes them.
//
// Deflate sends Huffman codes most significant bit first inside an LSB-first
// bit stream, so every code here is stored bit-reversed, with its extra bits
// (sent as a plain LSB-first number) already placed above it.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace png {

// A code and its extra bits, ready for LsbBitWriter::Put.
struct BitCode {
  uint32_t bits = 0;
  uint32_t nbits = 0;
};

namespace fixed_huffman {

constexpr uint32_t MIN_MATCH = 3;
constexpr uint32_t MAX_MATCH = 258;
constexpr uint32_t MAX_DISTANCE = 32768;

constexpr uint32_t Reverse(uint32_t code, uint32_t nbits) {
  uint32_t r = 0;
  for (uint32_t k = 0; k < nbits; ++k) r |= ((code >> k) & 1u) << (nbits - 1 - k);
  return r;
}

// Fixed code of literal/length symbol 0..287: 0-143 are 8 bits from 0x30,
// 144-255 9 bits from 0x190, 256-279 7 bits from 0, 280-287 8 bits from 0xC0.
constexpr BitCode Symbol(uint32_t sym) {
  if (sym < 144) return {Reverse(0x30 + sym, 8), 8};
  if (sym < 256) return {Reverse(0x190 + sym - 144, 9), 9};
  if (sym < 280) return {Reverse(sym - 256, 7), 7};
  return {Reverse(0xC0 + sym - 280, 8), 8};
}

constexpr BitCode END_OF_BLOCK = Symbol(256);

// LITERAL_CODES[byte]: the code of a literal byte.
constexpr std::array<BitCode, 256> LITERAL_CODES = [] {
  std::array<BitCode, 256> t{};
  for (uint32_t b = 0; b < 256; ++b) t[b] = Symbol(b);
  return t;
}();

// Base length and extra-bit count of length symbols 257..285.
constexpr std::array<uint32_t, 29> LENGTH_BASE = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint32_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distance and extra-bit count of distance symbols 0..29.
constexpr std::array<uint32_t, 30> DIST_BASE = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint32_t, 30> DIST_EXTRA = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// LENGTH_CODES[len], len 3..258: the length symbol with its extra bits.
constexpr std::array<BitCode, MAX_MATCH + 1> LENGTH_CODES = [] {
  std::array<BitCode, MAX_MATCH + 1> t{};
  uint32_t sym = 0;
  for (uint32_t len = MIN_MATCH; len <= MAX_MATCH; ++len) {
    // 258 has a symbol of its own (285), although 284 with extra 31 could
    // also spell it; the standard forbids that.
    while (sym + 1 < LENGTH_BASE.size() && LENGTH_BASE[sym + 1] <= len) ++sym;
    BitCode c = Symbol(257 + sym);
    t[len] = {c.bits | ((len - LENGTH_BASE[sym]) << c.nbits), c.nbits + LENGTH_EXTRA[sym]};
  }
  return t;
}();

// Distance symbol of d - 1 for d - 1 < 256, else of 256 + ((d - 1) >> 7):
// symbols from 16 on cover whole multiples of 128.
constexpr std::array<uint8_t, 512> DIST_SYMBOL = [] {
  std::array<uint8_t, 512> t{};
  uint8_t sym = 0;
  for (uint32_t d = 1; d <= MAX_DISTANCE; ++d) {
    while (sym + 1u < DIST_BASE.size() && DIST_BASE[sym + 1u] <= d) ++sym;
    uint32_t index = d - 1 < 256 ? d - 1 : 256 + ((d - 1) >> 7);
    t[index] = sym;
  }
  return t;
}();

// Codes of the fixed distance alphabet, all 5 bits long, bit-reversed.
constexpr std::array<uint32_t, 30> DIST_CODES = [] {
  std::array<uint32_t, 30> t{};
  for (uint32_t sym = 0; sym < t.size(); ++sym) t[sym] = Reverse(sym, 5);
  return t;
}();

// The distance code of d, 1..32768, with its extra bits.
constexpr BitCode Distance(uint32_t d) {
  uint32_t sym = DIST_SYMBOL[d - 1 < 256 ? d - 1 : 256 + ((d - 1) >> 7)];
  return {DIST_CODES[sym] | ((d - DIST_BASE[sym]) << 5), 5 + DIST_EXTRA[sym]};
}

}  // namespace fixed_huffman

// LSB-first bit writer with a 64-bit accumulator. Put adds bits, Flush moves
// whole bytes out; between two Flush calls at most 56 bits may be put.
// Flush stores 8 bytes at once, so the buffer needs 8 bytes of room beyond
// what is finally written.
struct LsbBitWriter {
  uint8_t* out = nullptr;
  uint64_t acc = 0;
  uint32_t count = 0;  // bits held in acc, < 8 after Flush

  void Put(uint64_t bits, uint32_t nbits) {
    acc |= bits << count;
    count += nbits;
  }
  void Put(BitCode c) { Put(c.bits, c.nbits); }

  void Flush() {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, &acc, 8);
    } else {
      for (int k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(acc >> (8 * k));
    }
    uint32_t whole = count & ~7u;  // at most 56, as count < 64
    out += whole >> 3;
    acc >>= whole;
    count -= whole;
  }

  // Flushes and pads the last byte with zero bits; returns the end of output.
  uint8_t* Finish() {
    Flush();
    if (count > 0) {
      *out++ = static_cast<uint8_t>(acc);
      acc = 0;
      count = 0;
    }
    return out;
  }
};

}  // namespace png
