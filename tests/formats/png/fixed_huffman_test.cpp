#include "formats/png/fixed_huffman.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/raw_inflate.hpp"

namespace {

namespace fh = png::fixed_huffman;

// One final fixed-code block built with the tables: every literal byte,
// then a match of every length 3..258 and one at every distance symbol's
// first and last distance. zlib's inflate must give back what the tokens
// stand for.
TEST(FixedHuffman, TablesDecodeWithZlib) {
  std::vector<uint8_t> stream(400000);
  png::LsbBitWriter w{stream.data()};
  std::vector<uint8_t> want;
  w.Put(0x3, 3);  // BFINAL, BTYPE 01
  for (uint32_t b = 0; b < 256; ++b) {
    w.Put(fh::LITERAL_CODES[b]);
    w.Flush();
    want.push_back(static_cast<uint8_t>(b));
  }
  auto match = [&](uint32_t nbytes, uint32_t distance) {
    w.Put(fh::LENGTH_CODES[nbytes]);
    w.Put(fh::Distance(distance));
    w.Flush();
    for (uint32_t k = 0; k < nbytes; ++k) want.push_back(want[want.size() - distance]);
  };
  for (uint32_t nbytes = fh::MIN_MATCH; nbytes <= fh::MAX_MATCH; ++nbytes) match(nbytes, 1 + nbytes % 200);
  // Enough history for the longest distance.
  while (want.size() < fh::MAX_DISTANCE) match(fh::MAX_MATCH, 255);
  for (size_t sym = 0; sym < fh::DIST_BASE.size(); ++sym) {
    const uint32_t first = fh::DIST_BASE[sym];
    const uint32_t last = first + (1u << fh::DIST_EXTRA[sym]) - 1;
    match(3, first);
    match(4, last);
  }
  w.Put(fh::END_OF_BLOCK);
  stream.resize(static_cast<size_t>(w.Finish() - stream.data()));
  const test_support::Inflated back = test_support::RawInflate(
      std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()), want.size());
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.data, std::string(want.begin(), want.end()));
}

}  // namespace
