#include "formats/qr/qr_reader.hpp"

#include "formats/qr/qr.hpp"
#include "formats/qr/read_layout.hpp"
#include "formats/qr/reed_solomon.hpp"
#include "formats/qr/segment.hpp"
#include "formats/qr/tables.hpp"

#include <algorithm>
#include <string_view>

namespace qr {
namespace {

// BCH generators: x^10 + x^8 + x^5 + x^4 + x^2 + x + 1 for the format
// information, x^12 + x^11 + x^10 + x^9 + x^8 + x^5 + x^2 + 1 for the
// version information; the format word is stored XORed with 0x5412.
constexpr uint32_t FORMAT_GENERATOR = 0x537;
constexpr uint32_t VERSION_GENERATOR = 0x1F25;
constexpr uint32_t FORMAT_XOR = 0x5412;
// Level indicators in the format word: L 01, M 00, Q 11, H 10.
constexpr uint32_t LEVEL_L = 0b01;
constexpr const char* LEVEL_NAMES[4] = {"M", "L", "H", "Q"};

// Remainder of the bits-bit polynomial word divided by the generator of
// degree degree: 0 exactly when word is a codeword.
uint32_t polyRemainder(uint32_t word, int bits, uint32_t generator, int degree) {
  for (int i = bits - 1; i >= degree; --i)
    if ((word >> i) & 1) word ^= generator << (i - degree);
  return word;
}

bool dark(const uint8_t* modules, int size, ModulePos p) { return modules[p.row * size + p.col] != 0; }

Error fail(std::string what) { return Error(std::move(what)); }

// The format information: both copies equal and a codeword; gives the mask.
Error readFormat(const uint8_t* modules, int size, int& mask) {
  ModulePos first[15], second[15];
  FormatPositions(size, first, second);
  uint32_t a = 0, b = 0;
  for (int i = 0; i < 15; ++i) {
    a |= uint32_t{dark(modules, size, first[i])} << i;
    b |= uint32_t{dark(modules, size, second[i])} << i;
  }
  if (a != b) return fail("format information: the two copies differ");
  const uint32_t word = a ^ FORMAT_XOR;
  if (polyRemainder(word, 15, FORMAT_GENERATOR, 10) != 0) return fail("format information: not a valid BCH word");
  const uint32_t level = word >> 13;
  mask = static_cast<int>((word >> 10) & 7);
  if (level != LEVEL_L)
    return fail(std::string("format information: error-correction level ") + LEVEL_NAMES[level] + " is not supported");
  return {};
}

Error readVersion(const uint8_t* modules, int size, int version) {
  ModulePos a[18], b[18];
  VersionPositions(size, a, b);
  uint32_t x = 0, y = 0;
  for (int i = 0; i < 18; ++i) {
    x |= uint32_t{dark(modules, size, a[i])} << i;
    y |= uint32_t{dark(modules, size, b[i])} << i;
  }
  if (x != y) return fail("version information: the two copies differ");
  if (polyRemainder(x, 18, VERSION_GENERATOR, 12) != 0) return fail("version information: not a valid BCH word");
  if (static_cast<int>(x >> 12) != version)
    return fail("version information names version " + std::to_string(x >> 12) + ", the size gives " +
                std::to_string(version));
  return {};
}

// A Reed-Solomon block over GF(256) holds at most 255 codewords.
constexpr int MAX_BLOCK_CODEWORDS = 255;

// Splits the interleaved codewords into blocks (data, then error
// correction), checks every block's syndromes and gathers the data
// codewords in order.
Error checkBlocks(const uint8_t* codewords, int version, uint8_t* data) {
  const VersionRow& row = VERSION_ROWS[version];
  const int blocks = BlockCount(version);
  const int ec = row.ecPerBlock;
  int start[MAX_BLOCKS];  // where each block's data begins in data
  int length[MAX_BLOCKS];
  for (int b = 0, at = 0; b < blocks; ++b) {
    length[b] = b < row.shortBlocks ? row.shortData : row.longData;
    start[b] = at;
    at += length[b];
  }
  const int longest = row.longBlocks ? row.longData : row.shortData;
  int k = 0;
  for (int i = 0; i < longest; ++i)
    for (int b = 0; b < blocks; ++b)
      if (i < length[b]) data[start[b] + i] = codewords[k++];
  uint8_t ecw[MAX_BLOCKS][MAX_EC_CODEWORDS];
  for (int i = 0; i < ec; ++i)
    for (int b = 0; b < blocks; ++b) ecw[b][i] = codewords[k++];

  // Syndrome j of a block is its codeword polynomial at alpha^j, highest
  // power first (Horner); a block without errors has all ec of them zero.
  uint8_t block[MAX_BLOCK_CODEWORDS];
  uint8_t syndrome[MAX_EC_CODEWORDS];
  for (int b = 0; b < blocks; ++b) {
    std::copy_n(data + start[b], length[b], block);
    std::copy_n(ecw[b], ec, block + length[b]);
    Syndromes(block, length[b] + ec, ec, syndrome);
    for (int j = 0; j < ec; ++j) {
      if (syndrome[j] != 0)
        return fail("Reed-Solomon block " + std::to_string(b + 1) + " of " + std::to_string(blocks) + ": syndrome " +
                    std::to_string(j) + " is not zero");
    }
  }
  return {};
}

struct BitReader {
  const uint8_t* data;
  size_t bits;  // total
  size_t at = 0;
  size_t Left() const { return bits - at; }
  uint32_t Take(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at) v = v << 1 | ((data[at >> 3] >> (7 - (at & 7))) & 1);
    return v;
  }
};

constexpr std::string_view ALPHANUMERIC_CHARSET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

Error readNumeric(BitReader& r, size_t count, std::string& text) {
  // Groups of three digits in 10 bits, a last group of two in 7, of one in 4.
  while (count > 0) {
    const size_t digits = std::min<size_t>(count, 3);
    const int bits = digits == 3 ? 10 : digits == 2 ? 7 : 4;
    if (r.Left() < static_cast<size_t>(bits)) return fail("numeric segment: data cut short");
    uint32_t v = r.Take(bits);
    if (v >= (digits == 3 ? 1000u : digits == 2 ? 100u : 10u)) return fail("numeric segment: a group out of range");
    char out[3];
    for (size_t i = digits; i-- > 0; v /= 10) out[i] = static_cast<char>('0' + v % 10);
    text.append(out, digits);
    count -= digits;
  }
  return {};
}

Error readAlphanumeric(BitReader& r, size_t count, std::string& text) {
  // Pairs in 11 bits as 45 x first + second, a last single character in 6.
  while (count > 0) {
    const bool pair = count >= 2;
    const int bits = pair ? 11 : 6;
    if (r.Left() < static_cast<size_t>(bits)) return fail("alphanumeric segment: data cut short");
    const uint32_t v = r.Take(bits);
    if (v >= (pair ? 45u * 45u : 45u)) return fail("alphanumeric segment: a value out of range");
    if (pair) text.push_back(ALPHANUMERIC_CHARSET[v / 45]);
    text.push_back(ALPHANUMERIC_CHARSET[v % 45]);
    count -= pair ? 2 : 1;
  }
  return {};
}

Error readBytes(BitReader& r, size_t count, std::string& text) {
  if (r.Left() < 8 * count) return fail("byte segment: data cut short");
  for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>(r.Take(8)));
  return {};
}

// Parses the data codewords: segments up to the terminator (or the end of
// the capacity), then the padding, which must be exactly what the standard
// prescribes.
Error parseSegments(const uint8_t* data, int version, std::string& text, int& segments) {
  const int ndata = DataCodewords(version);
  BitReader r{data, 8 * static_cast<size_t>(ndata)};
  segments = 0;
  for (;;) {
    if (r.Left() < 4) {
      // A terminator shortened by the end of the capacity.
      if (r.Take(static_cast<int>(r.Left())) != 0) return fail("terminator: bits that are not 0");
      break;
    }
    const uint32_t indicator = r.Take(4);
    if (indicator == 0) break;
    Mode mode;
    switch (indicator) {
      case 0x1: mode = Mode::Numeric; break;
      case 0x2: mode = Mode::Alphanumeric; break;
      case 0x4: mode = Mode::Byte; break;
      case 0x7: return fail("ECI segments are not supported");
      case 0x8: return fail("Kanji segments are not supported");
      case 0x3: return fail("structured append is not supported");
      case 0x5:
      case 0x9: return fail("FNC1 is not supported");
      default: return fail("unknown mode indicator " + std::to_string(indicator));
    }
    const int count_bits = CountFieldBits(mode, version);
    if (r.Left() < static_cast<size_t>(count_bits)) return fail("segment: character count cut short");
    const size_t count = r.Take(count_bits);
    Error e = mode == Mode::Numeric        ? readNumeric(r, count, text)
              : mode == Mode::Alphanumeric ? readAlphanumeric(r, count, text)
                                           : readBytes(r, count, text);
    if (e) return e;
    ++segments;
  }
  // 0 bits to the byte boundary, then 0xEC and 0x11 in turn.
  const size_t boundary = std::min(r.bits, (r.at + 7) / 8 * 8);
  if (r.Take(static_cast<int>(boundary - r.at)) != 0) return fail("padding: bits before the byte boundary are not 0");
  for (int i = static_cast<int>(boundary / 8), k = 0; i < ndata; ++i, ++k) {
    if (data[i] != (k % 2 == 0 ? 0xEC : 0x11))
      return fail("padding: codeword " + std::to_string(i) + " is not the pad codeword");
  }
  return {};
}

}  // namespace

Error ReadSymbol(const uint8_t* modules, int size, std::string& text, ReadInfo* info) {
  text.clear();
  if (size < 21 || size > MAX_SIZE || (size - 17) % 4 != 0)
    return fail("a symbol cannot be " + std::to_string(size) + " modules wide");
  const int version = (size - 17) / 4;
  const ReadLayout& layout = ReadLayoutFor(version);

  for (size_t i = 0; i < layout.fixedIndex.size(); ++i) {
    const int at = layout.fixedIndex[i];
    if ((modules[at] != 0) != (layout.fixedDark[i] != 0))
      return fail("function pattern module at row " + std::to_string(at / size) + ", column " +
                  std::to_string(at % size) + " is wrong");
  }
  int mask = 0;
  if (Error e = readFormat(modules, size, mask)) return e;
  if (version >= 7) {
    if (Error e = readVersion(modules, size, version)) return e;
  }

  // Codeword bits in placement order, unmasked; then the remainder bits.
  uint8_t codewords[MAX_TOTAL_CODEWORDS] = {};
  const size_t nbits = layout.bitRow.size();
  for (size_t k = 0; k < nbits; ++k) {
    const int r = layout.bitRow[k];
    const int c = layout.bitCol[k];
    const bool bit = (modules[r * size + c] != 0) != MaskInverts(mask, r, c);
    if (k < static_cast<size_t>(layout.codeword_bits)) {
      codewords[k >> 3] = static_cast<uint8_t>(codewords[k >> 3] << 1 | (bit ? 1 : 0));
    } else if (bit) {
      return fail("remainder bit at row " + std::to_string(r) + ", column " + std::to_string(c) + " is not 0");
    }
  }

  uint8_t data[MAX_DATA_CODEWORDS];
  if (Error e = checkBlocks(codewords, version, data)) return e;
  int segments = 0;
  if (Error e = parseSegments(data, version, text, segments)) {
    text.clear();
    return e;
  }
  if (info != nullptr) *info = ReadInfo{version, mask, segments};
  return {};
}

}  // namespace qr
