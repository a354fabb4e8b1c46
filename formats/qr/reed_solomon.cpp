#include "formats/qr/reed_solomon.hpp"

#include "formats/qr/qr.hpp"
#include "formats/qr/tables.hpp"

#include <cassert>
#include <cstddef>
#include <vector>

namespace qr {
namespace {

// exp[i] = alpha^i, repeated once more after index 254 so that the sum of
// two logarithms (at most 254 + 254) indexes it without a modulo.
struct Field {
  uint8_t exp[512];
  uint8_t log[256];  // log[0] is unused: 0 has no logarithm
};

constexpr Field makeField() {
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

constexpr Field FIELD = makeField();

constexpr uint8_t multiply(uint8_t a, uint8_t b) {
  return (a == 0 || b == 0) ? 0 : FIELD.exp[FIELD.log[a] + FIELD.log[b]];
}

// GEN[n].coef[j], j < n: the coefficients of the generator of degree n,
// highest power first, without its leading 1:
//   (x - a^0)(x - a^1)...(x - a^(n-1)) = x^n + coef[0] x^(n-1) + ... + coef[n-1].
// GEN[n].log[j] holds their logarithms (every coefficient is non-zero, which
// makeGenerators checks).
struct Generator {
  uint8_t coef[MAX_EC_CODEWORDS];
  uint8_t log[MAX_EC_CODEWORDS];
};

constexpr bool nonZeroCoefficients(const Generator& g, int n) {
  for (int j = 0; j < n; ++j)
    if (g.coef[j] == 0) return false;
  return true;
}

struct Generators {
  Generator gen[MAX_EC_CODEWORDS + 1];
  bool allNonZero;
};

constexpr Generators makeGenerators() {
  Generators all{};
  all.allNonZero = true;
  for (int n = 1; n <= MAX_EC_CODEWORDS; ++n) {
    // poly[0..d] highest power first, poly[0] = 1; multiply by (x + a^i) for
    // each root (subtraction is addition in GF(2^8)).
    uint8_t poly[MAX_EC_CODEWORDS + 1] = {1};
    for (int i = 0; i < n; ++i) {
      const uint8_t root = FIELD.exp[i];
      for (int k = i + 1; k >= 1; --k) poly[k] = static_cast<uint8_t>(poly[k] ^ multiply(poly[k - 1], root));
    }
    Generator& g = all.gen[n];
    for (int j = 0; j < n; ++j) {
      g.coef[j] = poly[j + 1];
      g.log[j] = FIELD.log[poly[j + 1]];
    }
    all.allNonZero = all.allNonZero && nonZeroCoefficients(g, n);
  }
  return all;
}

constexpr Generators GENERATORS = makeGenerators();
static_assert(GENERATORS.allNonZero, "a zero generator coefficient has no logarithm");
// The degree-7 generator of version 1-L, as listed in the standard's Annex A:
// x^7 + a^87 x^6 + a^229 x^5 + a^146 x^4 + a^149 x^3 + a^238 x^2 + a^102 x + a^21.
static_assert(GENERATORS.gen[7].log[0] == 87 && GENERATORS.gen[7].log[6] == 21);

// The fast division for the degrees that level L uses: the remainder kept in
// 64-bit words (coefficient j of the remainder, highest power first, in bits
// 8 * (j % 8) of word j / 8), and for every possible leaving factor f the
// product f * g(x) precomputed in the same layout, so that one data codeword
// costs a shift and an exclusive-or per word. Holds degrees up to 8 x WORDS.
constexpr int WORDS = 4;
static_assert(8 * WORDS >= MAX_EC_CODEWORDS);

struct ProductTable {
  uint64_t row[256][WORDS];  // row[f]: f times the generator's coefficients
};

struct ProductTables {
  int slot[MAX_EC_CODEWORDS + 1];  // index into tables by degree, -1 when none
  std::vector<ProductTable> tables;
};

ProductTables buildProductTables() {
  ProductTables p;
  for (int& s : p.slot) s = -1;
  for (int v = 1; v <= MAX_VERSION; ++v) {
    const int n = VERSION_ROWS[v].ecPerBlock;
    if (p.slot[n] >= 0) continue;
    p.slot[n] = static_cast<int>(p.tables.size());
    ProductTable& t = p.tables.emplace_back();
    for (int f = 0; f < 256; ++f) {
      for (uint64_t& w : t.row[f]) w = 0;
      for (int j = 0; j < n; ++j)
        t.row[f][j / 8] |= uint64_t{multiply(static_cast<uint8_t>(f), GENERATORS.gen[n].coef[j])} << (8 * (j % 8));
    }
  }
  return p;
}

// Built on first use (thread-safe), read-only afterwards.
const ProductTables& productTables() {
  static const ProductTables products = buildProductTables();
  return products;
}

// The shift register of ReedSolomonSimple over N words: coefficients at and
// above the degree stay 0 because the rows hold 0 there.
template <int N>
void divide(const uint8_t* data, int dataLen, const uint64_t (*rows)[WORDS], uint64_t* rem) {
  uint64_t w[N] = {};
  for (int i = 0; i < dataLen; ++i) {
    const unsigned factor = (data[i] ^ static_cast<unsigned>(w[0])) & 0xFF;
    for (int k = 0; k + 1 < N; ++k) w[k] = (w[k] >> 8) | (w[k + 1] << 56);
    w[N - 1] >>= 8;
    const uint64_t* row = rows[factor];
    for (int k = 0; k < N; ++k) w[k] ^= row[k];
  }
  for (int k = 0; k < N; ++k) rem[k] = w[k];
}

}  // namespace

uint8_t GfMultiply(uint8_t a, uint8_t b) { return multiply(a, b); }

void Syndromes(const uint8_t* codewords, int n, int count, uint8_t* s) {
  assert(count >= 0 && count <= MAX_EC_CODEWORDS);
  for (int j = 0; j < count; ++j) s[j] = 0;
  // Horner's rule for every j at once; multiplying by alpha^j adds j to
  // the logarithm (at most 254 + 29, inside the doubled table).
  for (int i = 0; i < n; ++i) {
    const uint8_t c = codewords[i];
    for (int j = 0; j < count; ++j) s[j] = static_cast<uint8_t>((s[j] == 0 ? 0 : FIELD.exp[FIELD.log[s[j]] + j]) ^ c);
  }
}

uint8_t GfPower(int e) {
  assert(e >= 0);
  return FIELD.exp[e % 255];
}

void ReedSolomonSimple(const uint8_t* data, int dataLen, int ecLen, uint8_t* ec) {
  assert(dataLen >= 0 && ecLen >= 1 && ecLen <= MAX_EC_CODEWORDS);
  const uint8_t* glog = GENERATORS.gen[ecLen].log;
  // Polynomial division as a shift register: rem holds the running
  // remainder, highest power first. Each data codeword enters at the top;
  // the factor that leaves is multiplied by the generator and added back.
  uint8_t rem[MAX_EC_CODEWORDS] = {};
  const int last = ecLen - 1;
  for (int i = 0; i < dataLen; ++i) {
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
  for (int j = 0; j < ecLen; ++j) ec[j] = rem[j];
}

void ReedSolomon(const uint8_t* data, int dataLen, int ecLen, uint8_t* ec) {
  assert(dataLen >= 0 && ecLen >= 1 && ecLen <= MAX_EC_CODEWORDS);
  const ProductTables& products = productTables();
  const int slot = products.slot[ecLen];
  if (slot < 0) {
    ReedSolomonSimple(data, dataLen, ecLen, ec);
    return;
  }
  const uint64_t(*rows)[WORDS] = products.tables[static_cast<size_t>(slot)].row;
  uint64_t rem[WORDS] = {};
  switch ((ecLen + 7) / 8) {
    case 1: divide<1>(data, dataLen, rows, rem); break;
    case 2: divide<2>(data, dataLen, rows, rem); break;
    case 3: divide<3>(data, dataLen, rows, rem); break;
    default: divide<4>(data, dataLen, rows, rem); break;
  }
  for (int j = 0; j < ecLen; ++j) ec[j] = static_cast<uint8_t>(rem[j / 8] >> (8 * (j % 8)));
}

}  // namespace qr
