// The reader against the encoder: every text of the QR tests reads back
// exactly, and every damaged symbol is refused. (Its agreement with zxing-cpp
// and zbar on the same symbols: qr_reader_samples.cpp, check_decoders.py.)

#include "formats/qr/qr_reader.hpp"

#include "formats/qr/qr.hpp"
#include "formats/qr/read_layout.hpp"
#include "tests/formats/qr/qr_test_texts.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qr {
namespace {

std::unique_ptr<Symbol> encodeOrDie(const std::string& text) {
  auto s = std::make_unique<Symbol>();
  EXPECT_TRUE(Encode(text, *s)) << text.size() << " bytes";
  return s;
}

void expectRoundTrips(const std::vector<std::string>& texts) {
  auto symbol = std::make_unique<Symbol>();
  int failures = 0, read = 0;
  std::string got;
  for (const std::string& text : texts) {
    if (!Encode(text, *symbol)) continue;  // too long for any version
    ReadInfo info;
    Error e = ReadSymbol(symbol->modules, symbol->size, got, &info);
    ++read;
    if (!e && got == text && info.version == symbol->version && info.mask == 0 && info.segments == 1) continue;
    ADD_FAILURE() << text.size() << " bytes, version " << symbol->version << ": "
                  << (e ? e.Text() : "read " + std::to_string(got.size()) + " different bytes");
    if (++failures == 10) return;
  }
  EXPECT_GT(read, 0);
}

TEST(QrReader, EdgeTextsReadBack) { expectRoundTrips(qr_test::EdgeTexts()); }

TEST(QrReader, RandomTextsOfEveryModeAndVersionReadBack) {
  expectRoundTrips(qr_test::RandomTextsOfEveryModeAndVersion(20240601, [](int v) { return v <= 10 ? 40 : 6; }));
}

TEST(QrReader, RandomShortCodesReadBack) { expectRoundTrips(qr_test::RandomShortCodes(77, 3000)); }

// Every single module flipped, one at a time, in symbols of versions 1, 2
// (remainder bits), 7 (version information) and 14: each is refused.
TEST(QrReader, EveryFlippedModuleIsRefused) {
  for (const std::string& text :
       std::vector<std::string>{"P-A001", std::string(30, 'x'), std::string(140, 'y'), std::string(500, '7')}) {
    auto s = encodeOrDie(text);
    std::string got;
    ASSERT_FALSE(ReadSymbol(s->modules, s->size, got)) << "clean version " << s->version;
    int accepted = 0;
    for (int i = 0; i < s->size * s->size; ++i) {
      s->modules[i] ^= 1;
      if (!ReadSymbol(s->modules, s->size, got)) {
        if (++accepted <= 5) ADD_FAILURE() << "version " << s->version << ": module " << i << " flipped, read anyway";
      }
      s->modules[i] ^= 1;
    }
    EXPECT_EQ(accepted, 0);
  }
}

// Sets both copies of the format information to word (15 bits, as stored).
void writeFormat(Symbol& s, uint32_t word) {
  ModulePos a[15], b[15];
  FormatPositions(s.size, a, b);
  for (int i = 0; i < 15; ++i) {
    const uint8_t bit = static_cast<uint8_t>((word >> i) & 1);
    s.modules[a[i].row * s.size + a[i].col] = bit;
    s.modules[b[i].row * s.size + b[i].col] = bit;
  }
}

// The stored format word of a level (indicator bits) and mask.
uint32_t formatWordOf(uint32_t level, uint32_t mask) {
  const uint32_t data = level << 3 | mask;
  uint32_t rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  return ((data << 10) | (rem & 0x3FF)) ^ 0x5412;
}

TEST(QrReader, FormatInformationFaultsAreRefused) {
  auto clean = encodeOrDie("HTTPS://EX.COM/C/1");  // version 1: no remainder bits
  std::string got;
  ASSERT_FALSE(ReadSymbol(clean->modules, clean->size, got));
  ASSERT_EQ(formatWordOf(0b01, 0), 0x77C4u);  // level L, mask 000: what the encoder writes
  struct Case {
    const char* name;
    uint32_t word;
    const char* reason;
  };
  const Case cases[] = {
      {"one bit of both copies", 0x77C4 ^ 0x0100, "not a valid BCH word"},
      {"level M, mask 000", formatWordOf(0b00, 0), "level M is not supported"},
      {"level H, mask 000", formatWordOf(0b10, 0), "level H is not supported"},
      {"level L, mask 011 over mask-000 data", formatWordOf(0b01, 3), "Reed-Solomon"},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<Symbol>(*clean);
    writeFormat(*s, c.word);
    Error e = ReadSymbol(s->modules, s->size, got);
    ASSERT_TRUE(e) << c.name;
    EXPECT_NE(e.Text().find(c.reason), std::string::npos) << c.name << ": " << e.Text();
  }
  // One copy alone damaged: the copies differ.
  auto s = std::make_unique<Symbol>(*clean);
  s->modules[8 * s->size + 2] ^= 1;  // bit 12 of the first copy
  Error e = ReadSymbol(s->modules, s->size, got);
  ASSERT_TRUE(e);
  EXPECT_NE(e.Text().find("copies differ"), std::string::npos) << e.Text();
}

TEST(QrReader, DamagedCodewordIsRefusedByItsBlock) {
  // Version 10 has four blocks; every bit of one codeword inverted.
  auto s = encodeOrDie(std::string(250, 'k'));
  ASSERT_EQ(s->version, 10);
  const ReadLayout& layout = ReadLayoutFor(10);
  for (int cw : {0, 100, 345}) {
    auto d = std::make_unique<Symbol>(*s);
    for (int b = 0; b < 8; ++b) d->modules[layout.bitRow[8 * cw + b] * d->size + layout.bitCol[8 * cw + b]] ^= 1;
    std::string got;
    Error e = ReadSymbol(d->modules, d->size, got);
    ASSERT_TRUE(e) << "codeword " << cw;
    EXPECT_NE(e.Text().find("Reed-Solomon block"), std::string::npos) << e.Text();
    EXPECT_TRUE(got.empty());
  }
}

TEST(QrReader, SizesThatNoVersionHasAreRefused) {
  std::vector<uint8_t> grid(200 * 200, 0);
  std::string got;
  for (int size : {0, 20, 22, 24, 181, -5}) EXPECT_TRUE(ReadSymbol(grid.data(), size, got)) << size;
}

// A symbol with the right codewords drawn under another mask reads back when
// its format information names that mask. Built from the encoder's symbol:
// mask 000 removed, mask m applied.
TEST(QrReader, EveryMaskReadsWhenTheFormatNamesIt) {
  auto s = encodeOrDie("MASKS 0-7");
  const ReadLayout& layout = ReadLayoutFor(s->version);
  for (int m = 0; m < 8; ++m) {
    auto d = std::make_unique<Symbol>(*s);
    for (size_t k = 0; k < layout.bitRow.size(); ++k) {
      const int r = layout.bitRow[k], c = layout.bitCol[k];
      if (MaskInverts(0, r, c) != MaskInverts(m, r, c)) d->modules[r * d->size + c] ^= 1;
    }
    writeFormat(*d, formatWordOf(0b01, static_cast<uint32_t>(m)));
    std::string got;
    ReadInfo info;
    Error e = ReadSymbol(d->modules, d->size, got, &info);
    EXPECT_FALSE(e) << "mask " << m << ": " << e.Text();
    EXPECT_EQ(got, "MASKS 0-7");
    EXPECT_EQ(info.mask, m);
  }
}

}  // namespace
}  // namespace qr
