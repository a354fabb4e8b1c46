#include "formats/png/fixed_huffman.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

namespace fh = png::fixed_huffman;

// Inflates a raw Deflate stream with zlib; empty on error.
std::vector<uint8_t> inflateRaw(const std::vector<uint8_t>& stream, size_t out_nbytes) {
  std::vector<uint8_t> out(out_nbytes + 1);
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return {};
  zs.next_in = const_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  out.resize(out.size() - zs.avail_out);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return {};
  return out;
}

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
  EXPECT_EQ(inflateRaw(stream, want.size()), want);
}

}  // namespace
