#pragma once

// The distinct scanlines of a QR image and the Adler-32 of the whole image.
//
// The image of a symbol of s modules per side has (s + 8) * 8 scanlines of
// L = s + 9 bytes: a filter byte 0, then one byte per module column, 0x00
// dark and 0xFF light. Only s + 2 of them differ in sequence: the top quiet
// line (32 times), each module row (8 times) and the bottom quiet line (32
// times). QrLines holds each of these once, one after the other, one bit per
// byte, so that matches can be found with word operations:
//
//   line 0        top quiet line        00 FF FF ... FF
//   line 1 + r    module row r          00 FF FF FF FF <s module bytes> FF FF FF FF
//   line s + 1    bottom quiet line     00 FF FF ... FF
//
// Byte j of line t is bit t * L + j (LSB first within words); bit 1 is 0xFF.

#include "formats/png/image_layout.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace png {

// Two spare words: LoadBits also reads the word after the one that holds its
// position.
constexpr uint32_t LINE_WORDS = (MAX_LINES * MAX_LINE_NBYTES + 63) / 64 + 2;

struct QrLines {
  uint32_t size = 0;         // modules per side, 1..177
  uint32_t line_nbytes = 0;  // L = size + 9
  uint32_t nlines = 0;       // size + 2
  uint32_t adler = 1;        // Adler-32 of all (size + 8) * 8 scanlines
  uint64_t words[LINE_WORDS];
};

// Fills lines from modules[row * size + col] (nonzero = dark).
// Precondition: 1 <= size <= MAX_QR_SIZE.
void BuildQrLines(const uint8_t* modules, int size, QrLines& lines);

// Bytes that one LoadBits call gives.
constexpr uint32_t LOAD_NBYTES = 57;

// LOAD_NBYTES bytes of lines from byte position pos on, as bits: bit k is
// byte pos + k, the bits above are 0. Positions up to
// nlines * line_nbytes - 1 give defined bits; bits past the last line read
// as 0. One unaligned load where words are stored little-endian (bit 8 m + k
// of the array is then bit k of its byte m), two aligned ones elsewhere.
inline uint64_t LoadBits(const uint64_t* words, uint32_t pos) {
  constexpr uint64_t MASK = (uint64_t{1} << LOAD_NBYTES) - 1;
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(words) + (pos >> 3), sizeof v);
    return (v >> (pos & 7)) & MASK;
  } else {
    const uint64_t* w = words + (pos >> 6);
    uint32_t shift = pos & 63;
    // (w[1] << 1) << (63 - shift) is w[1] << (64 - shift), defined for shift 0.
    return ((w[0] >> shift) | ((w[1] << 1) << (63 - shift))) & MASK;
  }
}

// Adler-32 of data made of count copies of a block whose own Adler-32 (from
// the initial value 1) is blockAdler and whose length is block_nbytes,
// appended to data whose Adler-32 is adler. count and block_nbytes <= 65535.
uint32_t AdlerRepeat(uint32_t adler, uint32_t blockAdler, uint32_t block_nbytes, uint32_t count);

}  // namespace png
