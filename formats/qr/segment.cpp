#include "formats/qr/segment.hpp"

#include "formats/qr/bit_writer.hpp"
#include "formats/qr/tables.hpp"

#include <array>
#include <cassert>

namespace qr {
namespace {

constexpr std::string_view ALPHANUMERIC_CHARSET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Per byte: its value in the alphanumeric set (0..44; the digits keep their
// own value), or NOT_ALPHANUMERIC.
constexpr uint8_t NOT_ALPHANUMERIC = 0xFF;
constexpr std::array<uint8_t, 256> makeAlphanumericValues() {
  std::array<uint8_t, 256> values{};
  for (auto& v : values) v = NOT_ALPHANUMERIC;
  for (size_t i = 0; i < ALPHANUMERIC_CHARSET.size(); ++i)
    values[static_cast<uint8_t>(ALPHANUMERIC_CHARSET[i])] = static_cast<uint8_t>(i);
  return values;
}
constexpr std::array<uint8_t, 256> ALPHANUMERIC_VALUES = makeAlphanumericValues();

// Per byte: the first mode whose test it passes, as 0 numeric,
// 1 alphanumeric, 2 byte. A text's mode is the largest over its bytes.
constexpr std::array<uint8_t, 256> makeModeClasses() {
  std::array<uint8_t, 256> classes{};
  for (int b = 0; b < 256; ++b)
    classes[b] = (b >= '0' && b <= '9') ? 0 : ALPHANUMERIC_VALUES[b] != NOT_ALPHANUMERIC ? 1 : 2;
  return classes;
}
constexpr std::array<uint8_t, 256> MODE_CLASSES = makeModeClasses();

constexpr uint32_t MODE_INDICATOR[] = {0x1, 0x2, 0x4};  // numeric, alphanumeric, byte

// Count field widths per mode for versions 1-9, 10-26, 27-40.
constexpr int COUNT_FIELD_BITS[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};

uint32_t digit(char c) { return static_cast<uint32_t>(c - '0'); }

void putNumeric(MsbBitWriter& w, std::string_view text) {
  // Three digits in 10 bits; a last group of two in 7 bits, of one in 4.
  size_t i = 0;
  for (; i + 3 <= text.size(); i += 3)
    PutBits(w, digit(text[i]) * 100 + digit(text[i + 1]) * 10 + digit(text[i + 2]), 10);
  if (text.size() - i == 2) PutBits(w, digit(text[i]) * 10 + digit(text[i + 1]), 7);
  if (text.size() - i == 1) PutBits(w, digit(text[i]), 4);
}

uint32_t alphanumericValue(char c) { return ALPHANUMERIC_VALUES[static_cast<uint8_t>(c)]; }

void putAlphanumeric(MsbBitWriter& w, std::string_view text) {
  // Two characters as 45 x first + second in 11 bits; a last single one in 6.
  size_t i = 0;
  for (; i + 2 <= text.size(); i += 2) PutBits(w, alphanumericValue(text[i]) * 45 + alphanumericValue(text[i + 1]), 11);
  if (i < text.size()) PutBits(w, alphanumericValue(text[i]), 6);
}

}  // namespace

Mode ChooseMode(std::string_view text) {
  uint8_t cls = 0;
  for (char c : text) {
    const uint8_t b = MODE_CLASSES[static_cast<uint8_t>(c)];
    cls = b > cls ? b : cls;
    if (cls == 2) break;
  }
  return static_cast<Mode>(cls);
}

int CountFieldBits(Mode mode, int version) {
  assert(version >= 1 && version <= MAX_VERSION);
  const int range = version <= 9 ? 0 : version <= 26 ? 1 : 2;
  return COUNT_FIELD_BITS[static_cast<int>(mode)][range];
}

size_t SegmentBits(Mode mode, size_t count, int version) {
  assert(count <= MAX_TEXT_CHARS);
  size_t data_bits = 0;
  switch (mode) {
    case Mode::Numeric: data_bits = (10 * count + 2) / 3; break;
    case Mode::Alphanumeric: data_bits = (11 * count + 1) / 2; break;
    case Mode::Byte: data_bits = 8 * count; break;
  }
  return 4 + static_cast<size_t>(CountFieldBits(mode, version)) + data_bits;
}

int ChooseVersion(Mode mode, size_t count) {
  if (count > MAX_TEXT_CHARS) return 0;
  for (int v = 1; v <= MAX_VERSION; ++v)
    if (SegmentBits(mode, count, v) <= 8 * static_cast<size_t>(DataCodewords(v))) return v;
  return 0;
}

void WriteDataCodewords(std::string_view text, Mode mode, int version, uint8_t* out) {
  const size_t capacity_bits = 8 * static_cast<size_t>(DataCodewords(version));
  const int count_bits = CountFieldBits(mode, version);
  assert(SegmentBits(mode, text.size(), version) <= capacity_bits);
  assert(text.size() < (size_t{1} << count_bits));

  MsbBitWriter w;
  w.bytes = out;
  PutBits(w, MODE_INDICATOR[static_cast<int>(mode)], 4);
  PutBits(w, static_cast<uint32_t>(text.size()), count_bits);
  switch (mode) {
    case Mode::Numeric: putNumeric(w, text); break;
    case Mode::Alphanumeric: putAlphanumeric(w, text); break;
    case Mode::Byte: PutBytes(w, reinterpret_cast<const uint8_t*>(text.data()), text.size()); break;
  }
  assert(BitCount(w) == SegmentBits(mode, text.size(), version));

  // Terminator, shortened when the capacity ends within it, then the byte
  // boundary.
  const size_t room = capacity_bits - BitCount(w);
  PutBits(w, 0, static_cast<int>(room < 4 ? room : 4));
  PadToByte(w);
  assert(BitCount(w) <= capacity_bits);

  // Pad codewords up to the capacity.
  const size_t capacity = capacity_bits / 8;
  for (uint8_t pad = 0xEC; w.nbytes < capacity; pad ^= 0xEC ^ 0x11) out[w.nbytes++] = pad;
  assert(w.nbytes == capacity && w.npending == 0);
}

}  // namespace qr
