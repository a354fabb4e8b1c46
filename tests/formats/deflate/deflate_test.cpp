#include "formats/deflate/deflate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/raw_inflate.hpp"
#include "tests/support/scratch.hpp"

namespace {

// Text with long repeats and a small alphabet, as in workbooks' XML.
std::string wordy(size_t n, uint32_t seed) {
  static const char* const WORDS[] = {"<c r=\"A", "\" t=\"inlineStr\"><is><t>", "P-", "</t></is></c>", "\n", "row"};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += WORDS[gen() % 6];
  s.resize(n);
  return s;
}

// An image-like buffer: a zlib stream of fixed Huffman codes inside PNG
// chunks compresses a little; mostly repeats of a few bytes with noise.
std::string imageLike(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(gen() % 4 == 0 ? gen() & 0xFF : (i % 7) * 3);
  return s;
}

// CRC-32 of ISO 3309, bit by bit: slow, obviously right.
uint32_t slowCrc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : data) {
    crc ^= ch;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct Case {
  const char* what;
  std::string data;
};

std::vector<Case> cases() {
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"image of 295 bytes", imageLike(295, 1)},
      {"random 300 bytes", test_support::RandomBytes(300, 2)},
      {"wordy 4 KiB + 3", wordy(4096 + 3, 3)},
      {"random 100 KiB", test_support::RandomBytes(100 * 1024, 4)},
      {"zeros 1 MiB", std::string(1024 * 1024, '\0')},
      {"wordy 1 MiB + 1", wordy(1024 * 1024 + 1, 5)},
      {"wordy 5 MiB", wordy(5 * 1024 * 1024, 6)},
  };
}

// One compressor through the whole table, in turn with inputs of every kind:
// each result inflates back exactly and equals a fresh compressor's, so a
// thread's compressor carries nothing from one entry to the next.
TEST(WholeDeflate, InflatesBackAndCarriesNothingOver) {
  deflate_codec::WholeDeflate reused(5);
  std::string out;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.what);
      ASSERT_TRUE(reused.Compress(c.data.data(), c.data.size(), out));
      test_support::Inflated back = test_support::RawInflate(out, c.data.size());
      ASSERT_TRUE(back.ok) << back.error;
      EXPECT_TRUE(back.data == c.data);
      deflate_codec::WholeDeflate fresh(5);
      std::string once;
      ASSERT_TRUE(fresh.Compress(c.data.data(), c.data.size(), once));
      EXPECT_TRUE(once == out);
    }
  }
}

// Compress replaces what out held instead of appending to it.
TEST(WholeDeflate, ReplacesTheOutput) {
  deflate_codec::WholeDeflate d(5);
  std::string out = "left over";
  const std::string data = wordy(1000, 7);
  ASSERT_TRUE(d.Compress(data.data(), data.size(), out));
  test_support::Inflated back = test_support::RawInflate(out, data.size());
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.data, data);
}

// Every level of libdeflate's scale gives a stream zlib reads back; level 5
// (the archives') shrinks repetitive text about as well as zlib's level 5.
TEST(WholeDeflate, EveryLevelAndLevelFiveAgainstZlib) {
  const std::string data = wordy(256 * 1024, 8);
  for (int level = 1; level <= 12; ++level) {
    SCOPED_TRACE(level);
    deflate_codec::WholeDeflate d(level);
    std::string out;
    ASSERT_TRUE(d.Compress(data.data(), data.size(), out));
    test_support::Inflated back = test_support::RawInflate(out, data.size());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.data == data);
    if (level == 5) {
      std::string zlibOut;
      ASSERT_TRUE(deflate_codec::DeflateAll(5, data.data(), data.size(), zlibOut));
      EXPECT_LT(out.size(), zlibOut.size() * 105 / 100) << "libdeflate " << out.size() << ", zlib " << zlibOut.size();
    }
  }
}

// A level outside the scale leaves no compressor: Compress says so instead of
// crashing, and the output is empty.
TEST(WholeDeflate, NoCompressorFailsCleanly) {
  deflate_codec::WholeDeflate d(99);
  std::string out = "x";
  EXPECT_FALSE(d.Compress("abc", 3, out));
  EXPECT_TRUE(out.empty());
}

// CRC-32 against the bitwise reference at sizes around the fast path's
// blocks, whole and chained in uneven pieces; a null buffer of size 0 leaves
// the value as it was.
TEST(Crc32, MatchesTheBitwiseReference) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{64}, size_t{65},
                   size_t{255}, size_t{4099}, size_t{1024 * 1024 + 1}}) {
    SCOPED_TRACE(n);
    const std::string data = test_support::RandomBytes(n, static_cast<uint32_t>(n));
    const uint32_t expected = slowCrc32(data);
    EXPECT_EQ(deflate_codec::Crc32(0, data.data(), data.size()), expected);
    uint32_t chained = 0;
    for (size_t at = 0, piece = 1; at < n; at += piece, piece = piece * 3 + 1) {
      chained = deflate_codec::Crc32(chained, data.data() + at, std::min(piece, n - at));
    }
    EXPECT_EQ(chained, expected);
  }
  EXPECT_EQ(deflate_codec::Crc32(0x12345678u, nullptr, 0), 0x12345678u);
}

// A stream fed in pieces is the same stream as the whole buffer in one call:
// large archive entries are read in chunks of whatever size the reads give.
TEST(RawDeflate, PiecesGiveTheSameStream) {
  const std::string data = wordy(3 * 1024 * 1024 + 11, 9) + test_support::RandomBytes(70000, 10);
  std::string whole;
  ASSERT_TRUE(deflate_codec::DeflateAll(5, data.data(), data.size(), whole));
  deflate_codec::RawDeflate d(5);
  for (size_t piece : {size_t{1000}, size_t{65536}, size_t{1024 * 1024}}) {
    SCOPED_TRACE(piece);
    d.Reset();
    std::string out;
    for (size_t at = 0; at < data.size(); at += piece) {
      ASSERT_TRUE(d.Feed(data.data() + at, std::min(piece, data.size() - at), false, out));
    }
    ASSERT_TRUE(d.Feed(nullptr, 0, true, out));
    EXPECT_TRUE(out == whole);
  }
  test_support::Inflated back = test_support::RawInflate(whole, data.size());
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.data == data);
}

// However a stream is fed (one piece or many, pieces of one byte, empty
// pieces in between (never after the finishing call), the last piece finishing it or an empty call after it,
// no data at all) and whatever the output string held before, Feed appends
// one complete raw Deflate stream that zlib inflates back to the data. One
// compressor serves every case in turn: Reset starts each new stream.
TEST(RawDeflate, EveryWayOfFeedingInflatesBack) {
  struct Feeding {
    const char* what;
    std::string data;
    size_t piece;             // bytes per Feed call (0: the whole data in one)
    bool emptyPiecesBetween;  // an empty Feed without finish after every piece
    bool finishWithLast;      // the last piece finishes; else an empty finishing call
    std::string before;       // what out holds already
  };
  const std::vector<Feeding> cases = {
      {"no data, one finishing call", "", 0, false, true, ""},
      {"no data, an empty piece, then an empty finishing call", "", 0, true, false, ""},
      {"one piece that finishes", wordy(5000, 1), 0, false, true, ""},
      {"one-byte pieces", wordy(3000, 2), 1, false, false, ""},
      {"one-byte pieces with empty ones between", test_support::RandomBytes(700, 3), 1, true, true, ""},
      {"odd pieces, the last finishing", test_support::RandomBytes(100000, 4) + wordy(50000, 5), 4097, false, true, ""},
      {"large pieces then an empty finishing call", wordy(2 * 1024 * 1024 + 3, 6), 1024 * 1024, false, false, ""},
      {"appends to what out held", wordy(20000, 7), 333, false, false, "earlier bytes"},
  };
  deflate_codec::RawDeflate d(5);
  for (const Feeding& c : cases) {
    SCOPED_TRACE(c.what);
    d.Reset();
    std::string out = c.before;
    const size_t piece = c.piece == 0 ? std::max<size_t>(c.data.size(), 1) : c.piece;
    size_t at = 0;
    do {
      const size_t n = std::min(piece, c.data.size() - at);
      const bool last = at + n == c.data.size();
      ASSERT_TRUE(d.Feed(c.data.data() + at, n, last && c.finishWithLast, out));
      if (c.emptyPiecesBetween && !(last && c.finishWithLast)) {
        ASSERT_TRUE(d.Feed(nullptr, 0, false, out));
      }
      at += n;
    } while (at < c.data.size());
    if (!c.finishWithLast) {
      ASSERT_TRUE(d.Feed(nullptr, 0, true, out));
    }
    ASSERT_EQ(out.compare(0, c.before.size(), c.before), 0) << "the bytes out held are kept in front";
    const test_support::Inflated back =
        test_support::RawInflate(std::string_view(out).substr(c.before.size()), c.data.size());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.data == c.data) << back.data.size() << " bytes back of " << c.data.size();
  }
}

// Reset drops a stream left unfinished: the next stream is exactly the one a
// fresh compressor makes, with nothing of the abandoned data in it.
TEST(RawDeflate, ResetDropsAnUnfinishedStream) {
  const std::string abandoned = test_support::RandomBytes(300000, 11);
  const std::string data = wordy(400000, 12);
  std::string fresh;
  ASSERT_TRUE(deflate_codec::DeflateAll(5, data.data(), data.size(), fresh));
  deflate_codec::RawDeflate d(5);
  std::string out;
  ASSERT_TRUE(d.Feed(abandoned.data(), abandoned.size(), false, out));
  d.Reset();
  out.clear();
  ASSERT_TRUE(d.Feed(data.data(), data.size(), true, out));
  EXPECT_TRUE(out == fresh) << out.size() << " bytes, a fresh compressor gives " << fresh.size();
  const test_support::Inflated back = test_support::RawInflate(out, data.size());
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.data == data);
}

}  // namespace
