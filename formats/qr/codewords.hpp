#pragma once

// The final codeword sequence of a symbol: the data codewords split into the
// version's error-correction blocks (the shorter blocks first), the
// Reed-Solomon codewords of each block, and the interleaving of both.

#include <cstdint>

namespace qr {

// Reads the DataCodewords(version) codewords at data and writes the
// VERSION_ROWS[version].totalCodewords codewords of the symbol into out, in
// placement order: the i-th data codeword of every block in turn for
// i = 0, 1, ... (a shorter block has none at its last index), then the i-th
// error-correction codeword of every block in turn.
void InterleaveWithEc(const uint8_t* data, int version, uint8_t* out);

}  // namespace qr
