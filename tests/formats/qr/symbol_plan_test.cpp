#include "formats/qr/symbol_plan.hpp"

#include "formats/qr/qr.hpp"
#include "formats/qr/tables.hpp"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <vector>

namespace qr {
namespace {

// Function modules counted from the geometry: three finders with separators
// (8 x 8 each), two timing lines between them, 5 x 5 alignment patterns
// (less the three at finders, less the 5 modules each on a timing line
// shares), two format copies and the dark module, two version blocks.
int expectedFunctionModules(int version) {
  const int size = 4 * version + 17;
  const int n = version == 1 ? 0 : version / 7 + 2;
  int count = 3 * 64 + 2 * (size - 16) + 2 * 15 + 1;
  if (n > 0) count += 25 * (n * n - 3) - 2 * 5 * (n - 2);
  if (version >= 7) count += 2 * 18;
  return count;
}

// The table's codeword and remainder counts fill exactly the modules that the
// function patterns leave, and each such module takes exactly one bit.
TEST(SymbolPlan, CodewordsFillTheEncodingRegion) {
  for (int v = 1; v <= MAX_VERSION; ++v) {
    const SymbolPlan& plan = PlanFor(v);
    const int size = 4 * v + 17;
    ASSERT_EQ(plan.version, v);
    ASSERT_EQ(plan.size, size);
    ASSERT_EQ(plan.base.size(), static_cast<size_t>(size * size));
    EXPECT_EQ(plan.functionModules, expectedFunctionModules(v)) << "version " << v;
    const VersionRow& row = VERSION_ROWS[v];
    EXPECT_EQ(8 * row.totalCodewords + row.remainder_bits, size * size - expectedFunctionModules(v)) << "version " << v;
    EXPECT_EQ(plan.bitPositions.size(), 8u * row.totalCodewords);
    EXPECT_EQ(plan.remainderPositions.size(), row.remainder_bits);

    std::vector<int> uses(static_cast<size_t>(size * size));
    for (uint16_t p : plan.bitPositions) ++uses[p];
    for (uint16_t p : plan.remainderPositions) ++uses[p];
    int used = 0;
    for (int u : uses) {
      ASSERT_LE(u, 1) << "version " << v;
      used += u;
    }
    EXPECT_EQ(used, size * size - plan.functionModules);
  }
}

// Placement starts at the bottom right going up in the two rightmost
// columns, right module first; in version 1 the fourth codeword starts after
// the turn below the format information, going down in columns 18 and 17.
TEST(SymbolPlan, PlacementOrderOfVersion1) {
  const SymbolPlan& plan = PlanFor(1);
  auto at = [](int row, int col) { return static_cast<uint16_t>(row * 21 + col); };
  const std::vector<uint16_t> first(plan.bitPositions.begin(), plan.bitPositions.begin() + 8);
  EXPECT_EQ(first, (std::vector<uint16_t>{at(20, 20), at(20, 19), at(19, 20), at(19, 19), at(18, 20), at(18, 19),
                                          at(17, 20), at(17, 19)}));
  const std::vector<uint16_t> fourth(plan.bitPositions.begin() + 24, plan.bitPositions.begin() + 32);
  EXPECT_EQ(fourth, (std::vector<uint16_t>{at(9, 18), at(9, 17), at(10, 18), at(10, 17), at(11, 18), at(11, 17),
                                           at(12, 18), at(12, 17)}));
}

// The base holds mask 000 over the encoding region: dark where row + column
// is even.
TEST(SymbolPlan, BaseCarriesMask000) {
  for (int v : {1, 7, 40}) {
    const SymbolPlan& plan = PlanFor(v);
    for (uint16_t p : plan.bitPositions) {
      const int row = p / plan.size;
      const int col = p % plan.size;
      ASSERT_EQ(plan.base[p], (row + col) % 2 == 0 ? 1 : 0) << "version " << v << " at " << row << "," << col;
    }
  }
}

TEST(SymbolPlan, VersionWords) {
  // Words listed in the standard's Annex D.
  EXPECT_EQ(VersionWord(7), 0x07C94u);
  EXPECT_EQ(VersionWord(8), 0x085BCu);
  EXPECT_EQ(VersionWord(21), 0x15683u);
  EXPECT_EQ(VersionWord(40), 0x28C69u);
  // Every word carries its version in the top 6 bits, is a multiple of the
  // BCH generator 0x1F25, and differs from every other in at least 8 bits.
  for (int v = 7; v <= MAX_VERSION; ++v) {
    const uint32_t word = VersionWord(v);
    EXPECT_EQ(word >> 12, static_cast<uint32_t>(v));
    uint32_t rem = word;
    for (int bit = 17; bit >= 12; --bit)
      if ((rem >> bit) & 1) rem ^= 0x1F25u << (bit - 12);
    EXPECT_EQ(rem, 0u) << "version " << v;
    for (int w = 7; w < v; ++w) EXPECT_GE(std::bitset<18>(word ^ VersionWord(w)).count(), 8u);
  }
}

}  // namespace
}  // namespace qr
