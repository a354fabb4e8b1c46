#include "formats/png/qr_lines.hpp"

#include <array>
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

constexpr uint64_t LOW_7_BITS = 0x7F7F7F7F7F7F7F7Fu;
constexpr uint64_t HIGH_BITS = 0x8080808080808080u;

// Bit k of the result is set when module k of the eight at p is light
// (zero). A byte's high bit after the addition is set when one of its low
// seven bits is (no carry leaves a byte); or'ed with the byte itself it says
// the byte is nonzero. The light bytes' high bits, moved down to bit 8 k,
// are then gathered into the top byte by the multiplication: bit 8 k lands
// on bit 56 + k, and no two partial products meet or carry.
uint32_t lightBits(const uint8_t* p) {
  const uint64_t v = loadLe64(p);
  const uint64_t light = ~(((v & LOW_7_BITS) + LOW_7_BITS) | v) & HIGH_BITS;
  return static_cast<uint32_t>(((light >> 7) * 0x0102040810204080u) >> 56);
}

// For each byte value: its set bits' count (low 4 bits) and the sum of their
// indices (above).
constexpr std::array<uint16_t, 256> BIT_SUMS = [] {
  std::array<uint16_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t count = 0, indices = 0;
    for (uint32_t k = 0; k < 8; ++k)
      if ((v >> k & 1) != 0) ++count, indices += k;
    t[v] = static_cast<uint16_t>(indices << 4 | count);
  }
  return t;
}();

// Appends bits to the word array of QrLines.
struct BitAppender {
  uint64_t* word;
  uint64_t acc = 0;
  uint32_t count = 0;

  // v < 2^n, n <= 32.
  void Append(uint64_t v, uint32_t n) {
    acc |= v << count;
    count += n;
    if (count >= 64) {
      *word++ = acc;
      count -= 64;
      acc = count > 0 ? v >> (n - count) : 0;
    }
  }
  // Appends n one bits.
  void AppendOnes(uint32_t n) {
    for (; n >= 32; n -= 32) Append(0xFFFFFFFFu, 32);
    if (n > 0) Append((uint64_t{1} << n) - 1, n);
  }
};

// The Adler-32 of a whole image, gathered scanline by scanline. Over L
// bytes d_0 .. d_(L-1) Adler-32 is a = 1 + sum d_i and b = L + sum (L - i)
// d_i (mod 65521); every byte is 0x00 or 0xFF, so it takes the count of the
// light bytes and the sum of L - i over them, both well inside 64 bits for
// the largest image (275,280 bytes).
struct ImageAdler {
  uint64_t image_nbytes;  // L
  uint64_t light = 0;
  uint64_t weights = 0;

  // count equal scanlines of n bytes from scanline y on, each with light
  // bytes whose indices in the scanline add up to indices: sum over the
  // scanlines y' and the light bytes j of L - y' n - j.
  void AddLines(uint64_t y, uint64_t count, uint64_t n, uint64_t lineLight, uint64_t indices) {
    light += count * lineLight;
    weights += count * (lineLight * image_nbytes - indices) - lineLight * n * (count * y + count * (count - 1) / 2);
  }
  uint32_t Value() const {
    const uint64_t a = (1 + 255 * light) % ADLER_MOD;
    const uint64_t b = (image_nbytes + 255 * (weights % ADLER_MOD)) % ADLER_MOD;
    return static_cast<uint32_t>(b << 16 | a);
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

  constexpr uint32_t Q = QUIET_MODULES;
  const uint64_t nscanlines = (s + 2 * Q) * PIXELS_PER_MODULE;
  ImageAdler adler{nscanlines * n};
  // A quiet line: the filter byte 0x00, then n - 1 light bytes, at 1 .. n - 1.
  const uint32_t quietIndices = n * (n - 1) / 2;
  adler.AddLines(0, QUIET_LINE_COPIES, n, n - 1, quietIndices);
  adler.AddLines(nscanlines - QUIET_LINE_COPIES, QUIET_LINE_COPIES, n, n - 1, quietIndices);
  // A module row: the light bytes of the quiet zone on either side, at 1 ..
  // 4 and n - 4 .. n - 1, and those of light modules, module c at 5 + c.
  const uint32_t quietZoneIndices = Q * n;
  const uint32_t firstModule = 1 + Q;

  BitAppender out{lines.words};
  out.Append(0, 1);
  out.AppendOnes(n - 1);
  for (uint32_t r = 0; r < s; ++r) {
    const uint8_t* row = modules + r * s;
    out.Append(((uint64_t{1} << Q) - 1) << 1, 1 + Q);  // filter byte, quiet zone
    uint32_t light = 0;
    uint32_t indices = 0;  // sum of the light modules' columns
    uint32_t c = 0;
    auto add = [&](uint32_t bits, uint32_t nbits) {
      out.Append(bits, nbits);
      const uint32_t sums = BIT_SUMS[bits];
      light += sums & 0xF;
      indices += (sums >> 4) + c * (sums & 0xF);
    };
    for (; c + 8 <= s; c += 8) add(lightBits(row + c), 8);
    if (c < s) {
      uint8_t last[8];
      std::memset(last, 1, sizeof last);
      std::memcpy(last, row + c, s - c);
      add(lightBits(last) & ((1u << (s - c)) - 1), s - c);
    }
    out.AppendOnes(Q);
    adler.AddLines(QUIET_LINE_COPIES + r * ROW_LINE_COPIES, ROW_LINE_COPIES, n, 2 * Q + light,
                   quietZoneIndices + light * firstModule + indices);
  }
  out.Append(0, 1);
  out.AppendOnes(n - 1);

  // The partial last word and the two spare words that LoadBits may read.
  out.word[0] = out.acc;
  out.word[1] = 0;
  out.word[2] = 0;
  lines.adler = adler.Value();
}

}  // namespace png
