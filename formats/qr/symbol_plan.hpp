#pragma once

// The fixed part of every symbol of a version: the function patterns, the
// format and version information, the mask, and where each codeword bit
// goes. Plans are built once per process (thread-safe static
// initialisation) and only read afterwards, so any number of threads may
// place codewords at once.

#include <cstdint>
#include <vector>

namespace qr {

// Format information for level L and mask 000 after the format mask 0x5412:
// 111011111000100.
inline constexpr uint32_t FORMAT_WORD_L_MASK0 = 0x77C4;

struct SymbolPlan {
  int version = 0;  // 1..40
  int size = 0;     // 4 * version + 17
  // size * size modules, row by row, 1 = dark: the function patterns as
  // drawn (finders with separators, timing, alignment, dark module, format
  // information for L / mask 000, version information from version 7), and
  // in the encoding region the module that a 0 bit gives under mask 000
  // (dark where row + column is even). Remainder bits stay so.
  std::vector<uint8_t> base;
  // The module index (row * size + column) of every codeword bit in
  // placement order, 8 per codeword, most significant bit first.
  std::vector<uint16_t> bitPositions;
  // Per codeword, the mask-000 values of its 8 modules in bit order, byte b
  // of the word for bit b (most significant first): what a 0 codeword gives.
  std::vector<uint64_t> codewordMasks;
  // The module indexes of the remainder bits (after the last codeword).
  std::vector<uint16_t> remainderPositions;
  int functionModules = 0;  // modules outside the encoding region
};

// The plan of a version (1..40). The first call builds the plans of all
// versions (a few milliseconds); later calls only read them.
const SymbolPlan& PlanFor(int version);

// Writes the symbol of plan's version into modules (size * size bytes): the
// base with every 1 bit of the VERSION_ROWS[version].totalCodewords
// codewords inverted at its position.
void PlaceCodewords(const SymbolPlan& plan, const uint8_t* codewords, uint8_t* modules);

// The 18-bit version information word (6 version bits and 12 BCH bits) of a
// version from 7 up.
uint32_t VersionWord(int version);

}  // namespace qr
