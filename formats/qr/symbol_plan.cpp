#include "formats/qr/symbol_plan.hpp"

#include "formats/qr/qr.hpp"
#include "formats/qr/tables.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace qr {
namespace {

// BCH(15,5) format word: 2 level bits and 3 mask bits, 10 check bits from the
// generator x^10 + x^8 + x^5 + x^4 + x^2 + x + 1 (0x537), then the format
// mask 101010000010010 (0x5412).
constexpr uint32_t formatWord(uint32_t level_bits, uint32_t mask) {
  const uint32_t data = level_bits << 3 | mask;
  uint32_t rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  return ((data << 10) | (rem & 0x3FF)) ^ 0x5412;
}
static_assert(formatWord(0b01, 0b000) == FORMAT_WORD_L_MASK0);  // level L is 01

// BCH(18,6) version word: 6 version bits, 12 check bits from the generator
// x^12 + x^11 + x^10 + x^9 + x^8 + x^5 + x^2 + 1 (0x1F25).
constexpr uint32_t makeVersionWord(uint32_t version) {
  uint32_t rem = version;
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
  return version << 12 | (rem & 0xFFF);
}
static_assert(makeVersionWord(7) == 0x07C94 && makeVersionWord(40) == 0x28C69);  // Annex D

// A plan while it is drawn: the modules and which of them are function
// modules.
struct Canvas {
  int size;
  std::vector<uint8_t> modules;
  std::vector<uint8_t> function;

  explicit Canvas(int s) : size(s), modules(static_cast<size_t>(s * s)), function(static_cast<size_t>(s * s)) {}

  void Set(int row, int col, bool dark) {
    assert(row >= 0 && row < size && col >= 0 && col < size);
    const size_t i = static_cast<size_t>(row * size + col);
    modules[i] = dark ? 1 : 0;
    function[i] = 1;
  }
};

bool bit(uint32_t word, int i) { return ((word >> i) & 1) != 0; }

// Finder pattern centred at (row, col) with its light separator, clipped at
// the symbol's edges: dark at Chebyshev distance 0, 1, 3; light at 2 and 4.
void drawFinder(Canvas& c, int row, int col) {
  for (int dr = -4; dr <= 4; ++dr) {
    for (int dc = -4; dc <= 4; ++dc) {
      const int r = row + dr;
      const int k = col + dc;
      if (r < 0 || r >= c.size || k < 0 || k >= c.size) continue;
      const int dist = std::max(std::abs(dr), std::abs(dc));
      c.Set(r, k, dist != 2 && dist != 4);
    }
  }
}

// 5 x 5 alignment pattern centred at (row, col): dark ring, light ring, dark
// centre.
void drawAlignment(Canvas& c, int row, int col) {
  for (int dr = -2; dr <= 2; ++dr)
    for (int dc = -2; dc <= 2; ++dc) c.Set(row + dr, col + dc, std::max(std::abs(dr), std::abs(dc)) != 1);
}

// Both copies of the format information; bit 14 is the most significant.
// First copy around the top-left finder: bits 0-7 down column 8 (skipping
// the timing row 6), bits 8-14 leftwards along row 8 (skipping column 6).
// Second copy: bits 0-7 along row 8 from the right edge, bits 8-14 down
// column 8 ending at the bottom edge. Then the dark module above it.
void drawFormat(Canvas& c, uint32_t word) {
  const int s = c.size;
  for (int i = 0; i <= 5; ++i) c.Set(i, 8, bit(word, i));
  c.Set(7, 8, bit(word, 6));
  c.Set(8, 8, bit(word, 7));
  c.Set(8, 7, bit(word, 8));
  for (int i = 9; i < 15; ++i) c.Set(8, 14 - i, bit(word, i));
  for (int i = 0; i < 8; ++i) c.Set(8, s - 1 - i, bit(word, i));
  for (int i = 8; i < 15; ++i) c.Set(s - 15 + i, 8, bit(word, i));
  c.Set(s - 8, 8, true);
}

// Both copies of the version information: a 6 x 3 block left of the
// top-right finder and its transpose above the bottom-left finder; bit i at
// row i / 3, column size - 11 + i % 3 of the first block.
void drawVersion(Canvas& c, uint32_t word) {
  for (int i = 0; i < 18; ++i) {
    const int a = c.size - 11 + i % 3;
    const int b = i / 3;
    c.Set(b, a, bit(word, i));
    c.Set(a, b, bit(word, i));
  }
}

void drawFunctionPatterns(Canvas& c, int version) {
  const int s = c.size;
  // Timing patterns first: the finders then cover their ends.
  for (int i = 0; i < s; ++i) {
    c.Set(6, i, i % 2 == 0);
    c.Set(i, 6, i % 2 == 0);
  }
  drawFinder(c, 3, 3);
  drawFinder(c, 3, s - 4);
  drawFinder(c, s - 4, 3);
  // Alignment patterns at every pair of centres except the three that would
  // overlap a finder.
  const VersionRow& row = VERSION_ROWS[version];
  const int n = AlignmentCount(version);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const bool corner = (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
      if (!corner) drawAlignment(c, row.alignment[i], row.alignment[j]);
    }
  }
  drawFormat(c, FORMAT_WORD_L_MASK0);
  if (version >= 7) drawVersion(c, makeVersionWord(static_cast<uint32_t>(version)));
}

SymbolPlan buildPlan(int version) {
  const int s = 4 * version + 17;
  Canvas c(s);
  drawFunctionPatterns(c, version);

  SymbolPlan plan;
  plan.version = version;
  plan.size = s;
  const size_t cells = static_cast<size_t>(s * s);
  size_t functionModules = 0;
  for (size_t i = 0; i < cells; ++i) functionModules += c.function[i];
  plan.functionModules = static_cast<int>(functionModules);

  // Codeword placement: two-module columns from the right edge leftwards,
  // skipping the vertical timing column 6; within a pair the right module
  // first; upwards in the rightmost pair, turning at each edge.
  const size_t data_bits = 8 * static_cast<size_t>(VERSION_ROWS[version].totalCodewords);
  plan.bitPositions.reserve(data_bits);
  for (int right = s - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    const bool upward = ((right + 1) & 2) == 0;
    for (int step = 0; step < s; ++step) {
      const int r = upward ? s - 1 - step : step;
      for (int col = right; col >= right - 1; --col) {
        const uint16_t index = static_cast<uint16_t>(r * s + col);
        if (c.function[index]) continue;
        if (plan.bitPositions.size() < data_bits)
          plan.bitPositions.push_back(index);
        else
          plan.remainderPositions.push_back(index);
      }
    }
  }
  assert(plan.bitPositions.size() == data_bits);
  assert(plan.remainderPositions.size() == VERSION_ROWS[version].remainder_bits);
  assert(functionModules + data_bits + plan.remainderPositions.size() == cells);

  // Mask 000 over the encoding region: a 0 bit shows dark where row + column
  // is even.
  plan.base = c.modules;
  for (int r = 0; r < s; ++r)
    for (int k = 0; k < s; ++k) {
      const size_t i = static_cast<size_t>(r * s + k);
      if (!c.function[i]) plan.base[i] = (r + k) % 2 == 0 ? 1 : 0;
    }
  plan.codewordMasks.assign(data_bits / 8, 0);
  for (size_t bit = 0; bit < data_bits; ++bit)
    plan.codewordMasks[bit / 8] |= uint64_t{plan.base[plan.bitPositions[bit]]} << (8 * (bit % 8));
  return plan;
}

// SPREAD_BITS[x]: bit 7 - b of x in byte b (the low bit of it) of the word.
constexpr std::array<uint64_t, 256> makeSpreadBits() {
  std::array<uint64_t, 256> table{};
  for (unsigned x = 0; x < 256; ++x)
    for (int b = 0; b < 8; ++b) table[x] |= uint64_t{(x >> (7 - b)) & 1} << (8 * b);
  return table;
}
constexpr std::array<uint64_t, 256> SPREAD_BITS = makeSpreadBits();

struct AllPlans {
  std::array<SymbolPlan, MAX_VERSION + 1> plans;  // index 0 unused
  AllPlans() {
    for (int v = 1; v <= MAX_VERSION; ++v) plans[v] = buildPlan(v);
  }
};

}  // namespace

const SymbolPlan& PlanFor(int version) {
  assert(version >= 1 && version <= MAX_VERSION);
  static const AllPlans all;  // built once, thread-safe
  return all.plans[version];
}

void PlaceCodewords(const SymbolPlan& plan, const uint8_t* codewords, uint8_t* modules) {
  std::memcpy(modules, plan.base.data(), plan.base.size());
  // One codeword at a time: its bits spread to one byte each, the mask added
  // in one exclusive-or, then stored at their 8 modules.
  const uint16_t* pos = plan.bitPositions.data();
  const uint64_t* masks = plan.codewordMasks.data();
  const size_t n = plan.codewordMasks.size();
  for (size_t i = 0; i < n; ++i, pos += 8) {
    const uint64_t values = SPREAD_BITS[codewords[i]] ^ masks[i];
    for (int b = 0; b < 8; ++b) modules[pos[b]] = static_cast<uint8_t>(values >> (8 * b));
  }
}

uint32_t VersionWord(int version) {
  assert(version >= 7 && version <= MAX_VERSION);
  return makeVersionWord(static_cast<uint32_t>(version));
}

}  // namespace qr
