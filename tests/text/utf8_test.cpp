/*
 * Checks the UTF-8 decoder with a table of byte strings at the edges of each sequence length,
 * comparing the length returned and, for accepted ones, the code point.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(Utf8SequenceLength, AcceptsExactlyWellFormedUtf8) {
  struct Case {
    // Built from a literal without a length, so a row holding a zero byte would be cut short
    // there.
    std::string bytes;
    // 0 means the bytes must be rejected.
    size_t len;
    uint32_t cp;
  };
  const std::vector<Case> cases = {
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xC1\xBF", 0, 0},  // overlong pair
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE0\x9F\xBF", 0, 0},  // overlong triple
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 0},  // surrogate U+D800
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong quadruple
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\x80", 0, 0},      // lone continuation byte
      {"\xC2", 0, 0},      // cut off
      {"\xE4\xB8", 0, 0},  // cut off
      {"\xC2\x41", 0, 0},  // not followed by a continuation byte
  };
  for (const Case& c : cases) {
    uint32_t cp = 0;
    size_t len = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &cp);
    EXPECT_EQ(len, c.len) << testing::PrintToString(c.bytes);
    // A rejected row's cp is only a filler, so nothing is required of the output value after a
    // rejection.
    if (c.len != 0) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
    }
  }
}

}  // namespace
