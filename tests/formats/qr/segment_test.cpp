#include "formats/qr/segment.hpp"

#include "formats/qr/tables.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qr {
namespace {

using namespace std::string_literals;

struct ModeCase {
  std::string text;
  Mode mode;
};

TEST(Segment, ChooseModeTable) {
  const ModeCase cases[] = {
      {"", Mode::Numeric},
      {"0123456789", Mode::Numeric},
      {"12345", Mode::Numeric},
      {"P-A001", Mode::Alphanumeric},
      {"P-123456789", Mode::Alphanumeric},
      {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:", Mode::Alphanumeric},
      {"12 34", Mode::Alphanumeric},
      {"P-a001", Mode::Byte},  // one small letter
      {"abc", Mode::Byte},
      {"12\0"s
       "34",
       Mode::Byte},              // a NUL amid digits
      {"AB\0"s, Mode::Byte},     // a NUL at the end
      {"\xC3\xA9", Mode::Byte},  // UTF-8 e-acute
      {"A\x80", Mode::Byte},
      {"9\xFF", Mode::Byte},
      {"P-A001\r", Mode::Byte},
      {"1,2", Mode::Byte},
      {"A#B", Mode::Byte},
      {"A_B", Mode::Byte},
  };
  for (const ModeCase& c : cases) EXPECT_EQ(ChooseMode(c.text), c.mode) << '"' << c.text << '"';
}

TEST(Segment, ChooseModeOfEveryByteAfterDigits) {
  const std::string_view alphanumericExtra = "ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string text = "12"s + c + "3";
    Mode expected = Mode::Byte;
    if (b >= '0' && b <= '9')
      expected = Mode::Numeric;
    else if (alphanumericExtra.find(c) != std::string_view::npos)
      expected = Mode::Alphanumeric;
    EXPECT_EQ(ChooseMode(text), expected) << "byte " << b;
  }
}

std::vector<uint8_t> dataCodewordsOf(std::string_view text, int version) {
  std::vector<uint8_t> out(static_cast<size_t>(DataCodewords(version)));
  WriteDataCodewords(text, ChooseMode(text), version, out.data());
  return out;
}

std::vector<uint8_t> withPadding(std::vector<uint8_t> head, size_t total) {
  for (uint8_t pad = 0xEC; head.size() < total; pad = pad == 0xEC ? 0x11 : 0xEC) head.push_back(pad);
  return head;
}

// The standard's worked example: mode 0001, count 0000001000, then
// 012 / 345 / 67 as 10, 10 and 7 bits, a 4-bit terminator, 0 bits to the
// byte boundary, then pad codewords to the 19 of version 1-L.
TEST(Segment, NumericWorkedExample) {
  EXPECT_EQ(dataCodewordsOf("01234567", 1), withPadding({0x10, 0x20, 0x0C, 0x56, 0x61, 0x80}, 19));
}

// Byte mode after the 12 header bits is not byte aligned: 0100 00000010
// 11111111 00000000, terminator 0000.
TEST(Segment, BytesKeepTheirValuesIncludingNul) {
  EXPECT_EQ(dataCodewordsOf("\xFF\0"s, 1), withPadding({0x40, 0x2F, 0xF0, 0x00}, 19));
}

// "AC-42": pairs (10, 12) and (41, 4) as 11 bits each, the 2 as 6 bits.
TEST(Segment, AlphanumericPairsAndSingle) {
  // 0010 000000101 00111001110 11100111001 000010 0000 -> bytes
  EXPECT_EQ(dataCodewordsOf("AC-42", 1), withPadding({0x20, 0x29, 0xCE, 0xE7, 0x21, 0x00}, 19));
}

// 41 zeros fill version 1-L to 151 of its 152 bits: the terminator shrinks to
// one bit and no pad codeword follows.
TEST(Segment, TerminatorShortenedAtCapacity) {
  std::vector<uint8_t> expected(19, 0x00);
  expected[0] = 0x10;  // 0001 0000
  expected[1] = 0xA4;  // 101001 (count 41) 00
  EXPECT_EQ(dataCodewordsOf(std::string(41, '0'), 1), expected);
}

// 17 bytes fill version 1-L exactly up to the terminator: 4 + 8 + 136 = 148
// bits, so four terminator bits complete the last codeword.
TEST(Segment, FullTerminatorEndsExactlyAtCapacity) {
  const std::vector<uint8_t> data = dataCodewordsOf(std::string(17, 'a'), 1);
  EXPECT_EQ(data[0], 0x41);   // 0100 0001
  EXPECT_EQ(data[1], 0x16);   // 0001 0110 ('a' = 0x61 begins)
  EXPECT_EQ(data[18], 0x10);  // 0001 (end of 'a') 0000 terminator
}

}  // namespace
}  // namespace qr
