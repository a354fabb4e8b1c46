#pragma once

// What a reader of a symbol knows from its size alone: which modules are
// function modules and what they must show, where the format and version
// information lie, and the order in which the remaining modules carry the
// codeword bits (ISO/IEC 18004, 7.7.3). Derived here from the geometry of
// the standard, apart from the encoder's symbol plans, so that reading a
// symbol checks the placement instead of repeating it.

#include <cstdint>
#include <vector>

namespace qr {

struct ReadLayout {
  int version = 0;  // 1..40
  int size = 0;     // 4 * version + 17
  // Function modules whose value is fixed (finders, separators, timing,
  // alignment patterns, the dark module): module index and the dark value.
  std::vector<uint16_t> fixedIndex;
  std::vector<uint8_t> fixedDark;
  // The encoding region in reading order: module row and column of each
  // codeword bit (8 per codeword, most significant first), then the
  // remainder bits.
  std::vector<uint8_t> bitRow;
  std::vector<uint8_t> bitCol;
  int codeword_bits = 0;  // 8 x the version's total codewords
};

// The layout of a version (1..40), built on the first call for all versions
// (thread-safe) and only read afterwards.
const ReadLayout& ReadLayoutFor(int version);

// Where the 15 format information bits lie, bit 0 (least significant) to 14,
// in the copy around the top-left finder and in the copy split between the
// other two finders.
struct ModulePos {
  int row;
  int col;
};
void FormatPositions(int size, ModulePos (&first)[15], ModulePos (&second)[15]);

// Version information bit i (0 least significant, 18 bits) of the two copies.
void VersionPositions(int size, ModulePos (&upperRight)[18], ModulePos (&lowerLeft)[18]);

// Whether the data mask pattern (0..7) inverts the module at (row, col).
bool MaskInverts(int mask, int row, int col);

}  // namespace qr
