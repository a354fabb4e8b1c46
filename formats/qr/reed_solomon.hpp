#pragma once

// Reed-Solomon error correction of QR Code: GF(256) with the field polynomial
// x^8 + x^4 + x^3 + x^2 + 1 (0x11D), generator polynomials with the roots
// alpha^0 .. alpha^(n-1), alpha = 2. Log/antilog tables and the generators
// are computed at compile time; the product tables of the fast division once
// per process on first use. Nothing is shared but constants.

#include <cstdint>

namespace qr {

inline constexpr int MAX_EC_CODEWORDS = 30;  // the most per block at any level

// Product of a and b in GF(256).
uint8_t GfMultiply(uint8_t a, uint8_t b);

// alpha^e for any e >= 0.
uint8_t GfPower(int e);

// The first count (at most MAX_EC_CODEWORDS) syndromes of a block of n
// codewords, highest power first: s[j] is the block's polynomial at alpha^j.
// A block without errors has them all zero.
void Syndromes(const uint8_t* codewords, int n, int count, uint8_t* s);

// Writes the ecLen (1..MAX_EC_CODEWORDS) error-correction codewords of the
// dataLen codewords at data into ec: the remainder of data(x) * x^ecLen
// divided by the generator polynomial of degree ecLen.
// Degrees that level L uses go through per-degree product tables; others
// through ReedSolomonSimple.
void ReedSolomon(const uint8_t* data, int dataLen, int ecLen, uint8_t* ec);

// The same by a byte-wise shift register over log/antilog tables, for any
// degree: the plain version that the fast one is checked against.
void ReedSolomonSimple(const uint8_t* data, int dataLen, int ecLen, uint8_t* ec);

}  // namespace qr
