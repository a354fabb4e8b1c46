#include "formats/png/qr_zlib.hpp"

#include "formats/png/fixed_huffman.hpp"
#include "formats/png/qr_lines.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace png {
namespace {

namespace fh = fixed_huffman;

// zlib header: CMF 0x78 (method 8 = Deflate, 32 KiB window), FLG 0x01 (no
// preset dictionary, level "fastest"); 0x7801 = 31 * 991, as FCHECK demands.
constexpr uint8_t ZLIB_CMF = 0x78;
constexpr uint8_t ZLIB_FLG = 0x01;
// Block header, LSB first: BFINAL = 1, then BTYPE = 01 (fixed Huffman codes).
constexpr uint32_t FIXED_FINAL_BLOCK = 0x3;

constexpr uint32_t QUIET_LINE_COPIES = QUIET_MODULES * 8;
constexpr uint32_t ROW_LINE_COPIES = 8;

// The matcher keeps, for each gram length n, the latest position of each of
// the 2^n patterns of n bytes (one bit each). The latest position is the
// nearest, whose distance code is the cheapest; short grams find the short
// matches that make up most of a symbol's rows, long ones the long matches
// that big symbols offer.
constexpr std::array<uint32_t, 4> GRAM_NBYTES = {3, 5, 8, 12};
constexpr uint32_t GRAM_SLOTS = (1u << 3) + (1u << 5) + (1u << 8) + (1u << 12);
constexpr uint16_t NO_POSITION = 0xFFFF;  // line positions stay below 179 * 186
static_assert(MAX_LINES * MAX_LINE_NBYTES < NO_POSITION);

const BitCode LITERAL_DARK = fh::Literal(0x00);
const BitCode LITERAL_LIGHT = fh::Literal(0xFF);

struct Match {
  uint32_t nbytes = 0;
  uint32_t distance = 0;  // in the decoded data
  int gain = 0;           // bits saved against literals
};

// The parse of the distinct lines into literals and matches, and their
// output. Positions are byte positions in QrLines; distances are distances in
// the decoded data, which repeats every line (see LineDistance).
class StreamWriter {
 public:
  StreamWriter(const QrLines& lines, uint8_t* dst)
      : lines_(lines), n_(lines.line_nbytes), line_distance_(fh::Distance(lines.line_nbytes)) {
    // floor(q * recip / 2^32) = floor(q / n) for q < 2^16, n < 2^8: the error
    // q / 2^32 is below 1 / n.
    line_recip_ = (uint64_t{1} << 32) / n_ + 1;
    std::memset(slots_, 0xFF, sizeof slots_);
    out_.out = dst;
  }

  size_t Write() {
    uint8_t* begin = out_.out;
    *out_.out++ = ZLIB_CMF;
    *out_.out++ = ZLIB_FLG;
    out_.Put(FIXED_FINAL_BLOCK, 3);
    WriteTopQuietLine();
    for (uint32_t t = 1; t < lines_.nlines; ++t) {
      uint32_t copies = t + 1 == lines_.nlines ? QUIET_LINE_COPIES : ROW_LINE_COPIES;
      uint32_t start = t * n_;
      if (MatchLength(start, start - n_, n_) == n_) {
        // Same as the line above: every copy repeats the previous scanline.
        pending_copy_ += copies * n_;
        Insert(start, n_);
      } else {
        FlushCopy();
        ParseLine(t);
        pending_copy_ += (copies - 1) * n_;
      }
    }
    FlushCopy();
    out_.Put(fh::END_OF_BLOCK);
    uint8_t* end = out_.Finish();
    for (int k = 3; k >= 0; --k) *end++ = static_cast<uint8_t>(lines_.adler >> (8 * k));
    return static_cast<size_t>(end - begin);
  }

 private:
  // The top quiet line has no history: the filter byte, one light byte and a
  // run of light bytes; then its 31 repeats.
  void WriteTopQuietLine() {
    out_.Put(LITERAL_DARK);
    out_.Put(LITERAL_LIGHT);
    PutMatch(n_ - 2, 1, fh::Distance(1));
    Insert(0, n_);
    pending_copy_ = (QUIET_LINE_COPIES - 1) * n_;
  }

  // Literals and matches for line t (not the first), greedily: at each byte
  // the candidate match that saves most bits against literals, or a literal.
  void ParseLine(uint32_t t) {
    const uint32_t start = t * n_;
    uint32_t i = 0;
    while (i < n_) {
      const uint32_t pos = start + i;
      const uint32_t rest = n_ - i;
      const uint64_t ahead = LoadBits(lines_, pos);
      Match best;
      Consider(best, ahead, pos, pos - 1, 1, rest);        // runs
      Consider(best, ahead, pos, pos - n_, n_, rest);      // the line above
      const uint16_t* table = slots_;
      for (uint32_t nbytes : GRAM_NBYTES) {
        uint32_t q = table[ahead & ((1u << nbytes) - 1)];
        table += size_t{1} << nbytes;
        if (q == NO_POSITION) continue;
        uint32_t distance = LineDistance(t, pos, q);
        if (distance <= fh::MAX_DISTANCE) Consider(best, ahead, pos, q, distance, rest);
      }
      if (best.nbytes > 0) {
        PutMatch(best.nbytes, best.distance, fh::Distance(best.distance));
        Insert(pos, best.nbytes);
        i += best.nbytes;
      } else {
        out_.Put((ahead & 1) != 0 ? LITERAL_LIGHT : LITERAL_DARK);
        out_.Flush();
        Insert(pos, 1);
        i += 1;
      }
    }
  }

  // Distance in the decoded data from byte pos of line t (its first copy) to
  // the byte of line position q < pos. A line u < t - 1 is referred to by its
  // last copy, so that a match running past its end goes on in the first copy
  // of line u + 1, just as it does in QrLines. The decoded data holds
  // 7 more scanlines per line in between than QrLines: 8 copies of each
  // module row against one (the top quiet line is only referred to by its
  // last copy, so its 32 copies count as one).
  uint32_t LineDistance(uint32_t t, uint32_t pos, uint32_t q) const {
    uint32_t u = static_cast<uint32_t>((q * line_recip_) >> 32);
    uint32_t between = u + 1 < t ? t - u - 1 : 0;
    return pos - q + 7 * n_ * between;
  }

  void Consider(Match& best, uint64_t ahead, uint32_t pos, uint32_t q, uint32_t distance,
                uint32_t rest) const {
    uint64_t diff = ahead ^ LoadBits(lines_, q);
    uint32_t nbytes = diff != 0 ? static_cast<uint32_t>(std::countr_zero(diff))
                                : (rest <= 64 ? rest : 64 + MatchLength(pos + 64, q + 64, rest - 64));
    nbytes = std::min(nbytes, rest);
    if (nbytes < fh::MIN_MATCH) return;
    int literal_bits = static_cast<int>(8 * nbytes + CountLight(pos, nbytes));
    int gain = literal_bits -
               static_cast<int>(fh::LENGTH_CODES[nbytes].nbits + fh::Distance(distance).nbits);
    if (gain > best.gain) best = {nbytes, distance, gain};
  }

  // Number of equal bytes at a and b, at most max.
  uint32_t MatchLength(uint32_t a, uint32_t b, uint32_t max) const {
    uint32_t nbytes = 0;
    while (nbytes < max) {
      uint64_t diff = LoadBits(lines_, a + nbytes) ^ LoadBits(lines_, b + nbytes);
      if (diff != 0) return std::min(max, nbytes + static_cast<uint32_t>(std::countr_zero(diff)));
      nbytes += 64;
    }
    return max;
  }

  // Number of 0xFF bytes among nbytes bytes from pos (each costs 9 bits as a
  // literal, 0x00 costs 8).
  uint32_t CountLight(uint32_t pos, uint32_t nbytes) const {
    uint32_t count = 0;
    for (; nbytes >= 64; nbytes -= 64, pos += 64) count += std::popcount(LoadBits(lines_, pos));
    if (nbytes > 0) count += std::popcount(LoadBits(lines_, pos) & ((uint64_t{1} << nbytes) - 1));
    return count;
  }

  // Records positions pos .. pos + count - 1 as the latest of their grams.
  void Insert(uint32_t pos, uint32_t count) {
    for (uint32_t end = pos + count; pos < end; ++pos) {
      uint64_t bits = LoadBits(lines_, pos);
      uint16_t* table = slots_;
      for (uint32_t nbytes : GRAM_NBYTES) {
        table[bits & ((1u << nbytes) - 1)] = static_cast<uint16_t>(pos);
        table += size_t{1} << nbytes;
      }
    }
  }

  void PutMatch(uint32_t nbytes, uint32_t distance, BitCode distance_code) {
    assert(nbytes >= fh::MIN_MATCH && nbytes <= fh::MAX_MATCH);
    assert(distance >= 1 && distance <= fh::MAX_DISTANCE);
    (void)distance;
    out_.Put(fh::LENGTH_CODES[nbytes]);
    out_.Put(distance_code);
    out_.Flush();
  }

  // Copies pending_copy_ bytes at the distance of one line, in matches of at
  // most 258 bytes; none of them may be shorter than 3.
  void FlushCopy() {
    uint32_t left = pending_copy_;
    while (left > 0) {
      uint32_t nbytes = std::min(left, fh::MAX_MATCH);
      if (left - nbytes > 0 && left - nbytes < fh::MIN_MATCH) nbytes = left - fh::MIN_MATCH;
      PutMatch(nbytes, n_, line_distance_);
      left -= nbytes;
    }
    pending_copy_ = 0;
  }

  const QrLines& lines_;
  const uint32_t n_;  // bytes per scanline
  const BitCode line_distance_;
  uint64_t line_recip_ = 0;
  uint32_t pending_copy_ = 0;  // bytes still to copy at the distance n_
  BitWriter out_;
  uint16_t slots_[GRAM_SLOTS];
};

}  // namespace

size_t QrZlibBound(int size) {
  const size_t s = static_cast<size_t>(size);
  const size_t n = s + 2 * QUIET_MODULES + 1;
  // Distinct lines: a match is only taken where it is shorter than literals,
  // so at most 9 bits per byte. Copies: matches of 255 bytes or more but the
  // last of each run, at most 13 + 18 bits each.
  const size_t copied = (s + 2 * QUIET_MODULES) * 8 * n;
  const size_t bits = (s + 2) * n * 9 + (copied / 255 + s + 2) * 31 + 3 + 7;
  return 2 + (bits + 7) / 8 + 4 + 8;
}

size_t WriteQrZlib(const QrLines& lines, uint8_t* dst) {
  StreamWriter writer(lines, dst);
  size_t written = writer.Write();
  assert(written + 8 <= QrZlibBound(static_cast<int>(lines.size)));
  return written;
}

}  // namespace png
