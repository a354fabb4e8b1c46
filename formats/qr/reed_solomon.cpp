#include "formats/qr/reed_solomon.hpp"

#include <cassert>

namespace qr {
namespace {

// exp[i] = alpha^i, repeated once more after index 254 so that the sum of
// two logarithms (at most 254 + 254) indexes it without a modulo.
struct Field {
  uint8_t exp[512];
  uint8_t log[256];  // log[0] is unused: 0 has no logarithm
};

constexpr Field MakeField() {
  Field f{};
  int x = 1;
  for (int i = 0; i < 255; ++i) {
    f.exp[i] = static_cast<uint8_t>(x);
    f.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;  // reduce by x^8 + x^4 + x^3 + x^2 + 1
  }
  for (int i = 255; i < 512; ++i) f.exp[i] = f.exp[i - 255];
  return f;
}

constexpr Field FIELD = MakeField();

constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  return (a == 0 || b == 0) ? 0 : FIELD.exp[FIELD.log[a] + FIELD.log[b]];
}

// GEN[n].coef[j], j < n: the coefficients of the generator of degree n,
// highest power first, without its leading 1:
//   (x - a^0)(x - a^1)...(x - a^(n-1)) = x^n + coef[0] x^(n-1) + ... + coef[n-1].
// GEN[n].log[j] holds their logarithms (every coefficient is non-zero, which
// MakeGenerators checks).
struct Generator {
  uint8_t coef[MAX_EC_CODEWORDS];
  uint8_t log[MAX_EC_CODEWORDS];
};

constexpr bool NonZeroCoefficients(const Generator& g, int n) {
  for (int j = 0; j < n; ++j)
    if (g.coef[j] == 0) return false;
  return true;
}

struct Generators {
  Generator gen[MAX_EC_CODEWORDS + 1];
  bool all_non_zero;
};

constexpr Generators MakeGenerators() {
  Generators all{};
  all.all_non_zero = true;
  for (int n = 1; n <= MAX_EC_CODEWORDS; ++n) {
    // poly[0..d] highest power first, poly[0] = 1; multiply by (x + a^i) for
    // each root (subtraction is addition in GF(2^8)).
    uint8_t poly[MAX_EC_CODEWORDS + 1] = {1};
    for (int i = 0; i < n; ++i) {
      const uint8_t root = FIELD.exp[i];
      for (int k = i + 1; k >= 1; --k) poly[k] = static_cast<uint8_t>(poly[k] ^ Multiply(poly[k - 1], root));
    }
    Generator& g = all.gen[n];
    for (int j = 0; j < n; ++j) {
      g.coef[j] = poly[j + 1];
      g.log[j] = FIELD.log[poly[j + 1]];
    }
    all.all_non_zero = all.all_non_zero && NonZeroCoefficients(g, n);
  }
  return all;
}

constexpr Generators GENERATORS = MakeGenerators();
static_assert(GENERATORS.all_non_zero, "a zero generator coefficient has no logarithm");
// The degree-7 generator of version 1-L, as listed in the standard's Annex A:
// x^7 + a^87 x^6 + a^229 x^5 + a^146 x^4 + a^149 x^3 + a^238 x^2 + a^102 x + a^21.
static_assert(GENERATORS.gen[7].log[0] == 87 && GENERATORS.gen[7].log[6] == 21);

}  // namespace

uint8_t GfMultiply(uint8_t a, uint8_t b) { return Multiply(a, b); }

uint8_t GfPower(int e) {
  assert(e >= 0);
  return FIELD.exp[e % 255];
}

void ReedSolomon(const uint8_t* data, int data_len, int ec_len, uint8_t* ec) {
  assert(data_len >= 0 && ec_len >= 1 && ec_len <= MAX_EC_CODEWORDS);
  const uint8_t* glog = GENERATORS.gen[ec_len].log;
  // Polynomial division as a shift register: rem holds the running
  // remainder, highest power first. Each data codeword enters at the top;
  // the factor that leaves is multiplied by the generator and added back.
  uint8_t rem[MAX_EC_CODEWORDS] = {};
  const int last = ec_len - 1;
  for (int i = 0; i < data_len; ++i) {
    const uint8_t factor = static_cast<uint8_t>(data[i] ^ rem[0]);
    if (factor == 0) {
      for (int j = 0; j < last; ++j) rem[j] = rem[j + 1];
      rem[last] = 0;
      continue;
    }
    const uint8_t* scaled = FIELD.exp + FIELD.log[factor];  // scaled[l] = factor * alpha^l
    for (int j = 0; j < last; ++j) rem[j] = static_cast<uint8_t>(rem[j + 1] ^ scaled[glog[j]]);
    rem[last] = scaled[glog[last]];
  }
  for (int j = 0; j < ec_len; ++j) ec[j] = rem[j];
}

}  // namespace qr
