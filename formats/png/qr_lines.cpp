#include "formats/png/qr_lines.hpp"

#include "formats/deflate/deflate.hpp"

#include <bit>
#include <cassert>
#include <cstring>

namespace png {
namespace {

constexpr uint32_t ADLER_MOD = 65521;

uint64_t loadLe64(const uint8_t* p) {
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 8);
  } else {
    for (int k = 0; k < 8; ++k) v |= uint64_t{p[k]} << (8 * k);
  }
  return v;
}

// Bit k of the result is bit 7 of byte k of the eight bytes at p; for bytes
// that are 0x00 or 0xFF, that is the byte itself. Bit k of byte k is picked
// by the mask; the multiplication adds the eight bytes into the top byte,
// where no two picked bits collide.
uint64_t gatherBytes(const uint8_t* p) { return ((loadLe64(p) & 0x8040201008040201u) * 0x0101010101010101u) >> 56; }

// Appends bits to the word array of QrLines.
struct BitAppender {
  uint64_t* word;
  uint64_t acc = 0;
  uint32_t count = 0;

  // v < 2^n, n <= 8.
  void Append(uint64_t v, uint32_t n) {
    acc |= v << count;
    count += n;
    if (count >= 64) {
      *word++ = acc;
      count -= 64;
      acc = count > 0 ? v >> (n - count) : 0;
    }
  }
  // Appends the first n bytes of bytes (each 0x00 or 0xFF; readable up to a
  // multiple of 8 bytes, the bytes past n being 0).
  void AppendLine(const uint8_t* bytes, uint32_t n) {
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) Append(gatherBytes(bytes + j), 8);
    if (j < n) Append(gatherBytes(bytes + j), n - j);
  }
};

}  // namespace

uint32_t AdlerRepeat(uint32_t adler, uint32_t blockAdler, uint32_t block_nbytes, uint32_t count) {
  // Appending a block of n bytes with byte sum S and weighted sum
  // W = sum (n - i) * byte_i turns (a, b) into (a + S, b + n * a + W); its own
  // Adler-32 from (1, 0) is (1 + S, n + W). k copies in a row give
  //   a' = a + k S,   b' = b + k n a + k W + n S k (k - 1) / 2.
  const uint64_t M = ADLER_MOD;
  uint64_t a = adler & 0xFFFF;
  uint64_t b = adler >> 16;
  uint64_t n = block_nbytes % M;
  uint64_t k = count;
  uint64_t s = ((blockAdler & 0xFFFF) + M - 1) % M;
  uint64_t w = ((blockAdler >> 16) + M - n) % M;
  uint64_t pairs = (k * (k - 1) / 2) % M;  // k = 0 makes k - 1 wrap, but k * (...) is then 0
  uint64_t b2 = (b + (k * n % M) * a + (k * w) % M + ((n * s) % M) * pairs) % M;
  uint64_t a2 = (a + k * s) % M;
  return static_cast<uint32_t>((b2 << 16) | a2);
}

void BuildQrLines(const uint8_t* modules, int size, QrLines& lines) {
  assert(size >= 1 && size <= MAX_QR_SIZE);
  const uint32_t s = static_cast<uint32_t>(size);
  const uint32_t n = s + 2 * QUIET_MODULES + 1;
  lines.size = s;
  lines.line_nbytes = n;
  lines.nlines = s + 2;

  // One scanline as bytes, with zero bytes up to a multiple of 8 behind it.
  uint8_t line[MAX_LINE_NBYTES + 8];
  std::memset(line, 0, sizeof line);
  std::memset(line + 1, 0xFF, n - 1);
  const uint32_t quietAdler = deflate_codec::Adler32(1, line, n);

  BitAppender out{lines.words};
  uint32_t adler = AdlerRepeat(1, quietAdler, n, QUIET_LINE_COPIES);
  out.AppendLine(line, n);
  for (uint32_t r = 0; r < s; ++r) {
    const uint8_t* row = modules + r * s;
    uint8_t* dst = line + 1 + QUIET_MODULES;
    for (uint32_t c = 0; c < s; ++c) dst[c] = row[c] != 0 ? 0x00 : 0xFF;
    adler = AdlerRepeat(adler, deflate_codec::Adler32(1, line, n), n, ROW_LINE_COPIES);
    out.AppendLine(line, n);
  }
  std::memset(line + 1, 0xFF, n - 1);
  adler = AdlerRepeat(adler, quietAdler, n, QUIET_LINE_COPIES);
  out.AppendLine(line, n);

  // The partial last word and the two spare words that LoadBits may read.
  out.word[0] = out.acc;
  out.word[1] = 0;
  out.word[2] = 0;
  lines.adler = adler;
}

}  // namespace png
