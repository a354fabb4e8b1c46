#include "formats/png/qr_zlib.hpp"

#include "formats/png/fixed_huffman.hpp"
#include "formats/png/image_layout.hpp"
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

// The matcher keeps, for each gram length n, the latest position of each of
// the 2^n patterns of n bytes (one bit each). The latest position is the
// nearest, whose distance code is the cheapest; short grams find the short
// matches that make up most of a symbol's rows, long ones the long matches
// that big symbols offer. A run of 5 bytes or more is found as well: the
// latest position of its first 4 bytes is the byte before.
// The tables lie one after the other; a stream uses the first NGRAMS.
constexpr std::array<uint32_t, 3> GRAM_NBYTES = {4, 8, 12};
constexpr std::array<uint32_t, GRAM_NBYTES.size()> GRAM_OFFSET = {0, 1u << 4, (1u << 4) + (1u << 8)};
// insert and findMatch spell out each of the three gram lengths.
static_assert(GRAM_NBYTES.size() == 3);
constexpr uint32_t gramSlots(size_t ngrams) { return GRAM_OFFSET[ngrams - 1] + (1u << GRAM_NBYTES[ngrams - 1]); }
// Symbols of up to 25 modules (versions 1 and 2) leave out the 12-byte
// grams: their table (8 KiB to clear) and its upkeep cost more time than
// the matches it adds, under 1 % of such files, are worth.
constexpr int MAX_SIZE_WITHOUT_LONG_GRAMS = 25;

// The slot of gram G of the bytes in bits (bit k = byte k ahead).
template <size_t G>
constexpr uint32_t slotOf(uint64_t bits) {
  return GRAM_OFFSET[G] + static_cast<uint32_t>(bits & ((uint64_t{1} << GRAM_NBYTES[G]) - 1));
}

constexpr uint16_t NO_POSITION = 0xFFFF;  // line positions stay below 179 * 186
static_assert(MAX_LINES * MAX_LINE_NBYTES < NO_POSITION);

constexpr BitCode LITERAL_DARK = fh::LITERAL_CODES[0x00];
constexpr BitCode LITERAL_LIGHT = fh::LITERAL_CODES[0xFF];

// Matches are weighed by the bits they save against literals, counted in
// half bits with 8.5 bits per literal (0x00 costs 8, 0xFF 9: symbols have
// both about equally often). Exact literal costs gain nothing measurable.
// LENGTH_SCORE[n] = 17 n - 2 * (bits of the length code of n).
constexpr std::array<int16_t, fh::MAX_MATCH + 1> LENGTH_SCORE = [] {
  std::array<int16_t, fh::MAX_MATCH + 1> t{};
  for (uint32_t n = fh::MIN_MATCH; n <= fh::MAX_MATCH; ++n)
    t[n] = static_cast<int16_t>(17 * n - 2 * fh::LENGTH_CODES[n].nbits);
  return t;
}();

struct Match {
  uint32_t nbytes = 0;
  BitCode distance;  // code of the distance in the decoded data
  int score = 0;     // half bits saved against literals
};

// What the parse of one stream shares between its lines.
struct Context {
  const uint64_t* words;  // QrLines::words
  uint32_t n;             // bytes per line
  uint64_t lineRecip;     // floor(q * lineRecip / 2^32) = q / n for q < 2^16
  uint16_t* slots;        // the gram tables, one after the other
};

// Number of equal bytes at a and b, at most max.
uint32_t matchLength(const uint64_t* words, uint32_t a, uint32_t b, uint32_t max) {
  uint32_t nbytes = 0;
  while (nbytes < max) {
    uint64_t diff = LoadBits(words, a + nbytes) ^ LoadBits(words, b + nbytes);
    if (diff != 0) return std::min(max, nbytes + static_cast<uint32_t>(std::countr_zero(diff)));
    nbytes += LOAD_NBYTES;
  }
  return max;
}

// Number of equal bytes before aEnd and before bEnd, at most max.
uint32_t commonSuffix(const uint64_t* words, uint32_t aEnd, uint32_t bEnd, uint32_t max) {
  uint32_t nbytes = 0;
  while (nbytes < max) {
    const uint32_t m = std::min(LOAD_NBYTES, max - nbytes);
    const uint64_t diff =
        (LoadBits(words, aEnd - nbytes - m) ^ LoadBits(words, bEnd - nbytes - m)) & ((uint64_t{1} << m) - 1);
    if (diff != 0) return nbytes + static_cast<uint32_t>(std::countl_zero(diff)) - (64 - m);
    nbytes += m;
  }
  return max;
}

// Records positions pos .. pos + count - 1 as the latest of their grams.
template <size_t NGRAMS>
inline void insert(const uint64_t* words, uint16_t* slots, uint32_t pos, uint32_t count) {
  static_assert(NGRAMS >= 1 && NGRAMS <= 3);
  // Position p as the latest of the grams of the bytes in bits.
  auto one = [slots](uint64_t bits, uint32_t p) {
    slots[slotOf<0>(bits)] = static_cast<uint16_t>(p);
    if constexpr (NGRAMS > 1) slots[slotOf<1>(bits)] = static_cast<uint16_t>(p);
    if constexpr (NGRAMS > 2) slots[slotOf<2>(bits)] = static_cast<uint16_t>(p);
  };
  // One load gives the grams of LOAD_NBYTES - 12 + 1 positions.
  constexpr uint32_t PER_LOAD = LOAD_NBYTES - GRAM_NBYTES.back() + 1;
  while (count > 0) {
    const uint32_t chunk = std::min(count, PER_LOAD);
    uint64_t bits = LoadBits(words, pos);
    uint32_t k = 0;
    for (; k + 4 <= chunk; k += 4, bits >>= 4) {
      one(bits, pos + k);
      one(bits >> 1, pos + k + 1);
      one(bits >> 2, pos + k + 2);
      one(bits >> 3, pos + k + 3);
    }
    for (; k < chunk; ++k, bits >>= 1) one(bits, pos + k);
    pos += chunk;
    count -= chunk;
  }
}

// distance: the code of a distance (fh::Distance).
inline void putMatch(LsbBitWriter& w, uint32_t nbytes, BitCode distance) {
  assert(nbytes >= fh::MIN_MATCH && nbytes <= fh::MAX_MATCH);
  w.Put(fh::LENGTH_CODES[nbytes]);
  w.Put(distance);
  w.Flush();
}

// Copies total bytes at distance, in matches of at most 258 bytes; none of
// them may be shorter than 3.
void putCopy(LsbBitWriter& w, uint32_t total, BitCode distance) {
  while (total > 0) {
    uint32_t nbytes = std::min(total, fh::MAX_MATCH);
    if (total - nbytes > 0 && total - nbytes < fh::MIN_MATCH) nbytes = total - fh::MIN_MATCH;
    putMatch(w, nbytes, distance);
    total -= nbytes;
  }
}

// Distance in the decoded data from byte pos of line t (its first copy) to
// the byte at line position q < pos. A line u < t - 1 is referred to by its
// last copy, so that a match running past its end goes on in the first copy
// of line u + 1, just as it does in QrLines. Between them the decoded data
// holds 7 more scanlines per line than QrLines: 8 copies of each module row
// against one (the top quiet line is only referred to by its last copy).
inline uint32_t lineDistance(const Context& c, uint32_t t, uint32_t pos, uint32_t q) {
  if (q >= (t - 1) * c.n) return pos - q;  // this line or the one above
  uint32_t u = static_cast<uint32_t>((q * c.lineRecip) >> 32);
  return pos - q + 7 * c.n * (t - u - 1);
}

// The candidate match at pos (in line t, rest bytes to the line end) that
// saves most bits, or one of 0 bytes.
template <size_t NGRAMS>
Match findMatch(const Context& c, uint32_t t, uint32_t pos, uint32_t rest) {
  const uint64_t* const words = c.words;
  const uint64_t ahead = LoadBits(words, pos);
  Match best;
  auto consider = [&](uint32_t q, uint32_t distance) {
    uint64_t diff = ahead ^ LoadBits(words, q);
    uint32_t nbytes = diff != 0 ? static_cast<uint32_t>(std::countr_zero(diff))
                      : rest <= LOAD_NBYTES
                          ? rest
                          : LOAD_NBYTES + matchLength(words, pos + LOAD_NBYTES, q + LOAD_NBYTES, rest - LOAD_NBYTES);
    nbytes = std::min(nbytes, rest);
    if (nbytes < fh::MIN_MATCH) return;
    BitCode code = fh::Distance(distance);
    int score = LENGTH_SCORE[nbytes] - 2 * static_cast<int>(code.nbits);
    if (score > best.score) best = {nbytes, code, score};
  };
  // Longest gram first. A shorter gram is only tried while the best match
  // is shorter than that gram: its latest position is at least as near, so
  // it may be cheaper, but it is rarely worth more than a longer match.
  // Equal positions give equal matches.
  static_assert(NGRAMS >= 1 && NGRAMS <= 3);
  uint32_t tried = NO_POSITION;
  // The latest position of the gram of gram_nbytes bytes ahead, kept in slot.
  auto gram = [&](uint32_t gram_nbytes, uint32_t slot) {
    if (best.nbytes >= gram_nbytes) return;
    const uint32_t q = c.slots[slot];
    if (q == NO_POSITION || q == tried) return;
    tried = q;
    const uint32_t distance = lineDistance(c, t, pos, q);
    if (distance <= fh::MAX_DISTANCE) consider(q, distance);
  };
  if constexpr (NGRAMS > 2) gram(GRAM_NBYTES[2], slotOf<2>(ahead));
  if constexpr (NGRAMS > 1) gram(GRAM_NBYTES[1], slotOf<1>(ahead));
  gram(GRAM_NBYTES[0], slotOf<0>(ahead));
  return best;
}

// Literals and matches for bytes from .. to - 1 of line t (not the first),
// greedily: at each byte the match that saves most bits, or a literal when
// there is none. (Looking one byte ahead before taking a match, as zlib
// does, makes files larger here.)
template <size_t NGRAMS>
LsbBitWriter parseLine(const Context& c, uint32_t t, uint32_t from, uint32_t to, LsbBitWriter w) {
  const uint32_t start = t * c.n;
  uint32_t i = from;
  while (i < to) {
    const uint32_t pos = start + i;
    const Match best = findMatch<NGRAMS>(c, t, pos, to - i);
    if (best.nbytes > 0) {
      putMatch(w, best.nbytes, best.distance);
      insert<NGRAMS>(c.words, c.slots, pos, best.nbytes);
      i += best.nbytes;
    } else {
      w.Put((LoadBits(c.words, pos) & 1) != 0 ? LITERAL_LIGHT : LITERAL_DARK);
      w.Flush();
      insert<NGRAMS>(c.words, c.slots, pos, 1);
      i += 1;
    }
  }
  return w;
}

template <size_t NGRAMS>
size_t writeStream(const QrLines& lines, uint8_t* dst) {
  const uint32_t n = lines.line_nbytes;
  uint16_t slots[gramSlots(NGRAMS)];
  std::memset(slots, 0xFF, sizeof slots);
  const Context c{lines.words, n, (uint64_t{1} << 32) / n + 1, slots};
  const BitCode lineDistanceCode = fh::Distance(n);

  dst[0] = ZLIB_CMF;
  dst[1] = ZLIB_FLG;
  LsbBitWriter w{dst + 2};
  w.Put(FIXED_FINAL_BLOCK, 3);
  // The top quiet line has no history: the filter byte, one light byte, a
  // run of light bytes.
  w.Put(LITERAL_DARK);
  w.Put(LITERAL_LIGHT);
  putMatch(w, n - 2, fh::Distance(1));
  insert<NGRAMS>(c.words, slots, 0, n);
  // Bytes still to copy at the distance of one line: the repeats of the
  // previous line, then the bytes that the next line shares with the line
  // above at its start. The bytes that a line shares with the line above at
  // its end start the next such copy, so that only the bytes between are
  // parsed. (A line equal to the one above is all copy.)
  uint32_t pending = (QUIET_LINE_COPIES - 1) * n;
  for (uint32_t t = 1; t < lines.nlines; ++t) {
    const uint32_t copies = t + 1 == lines.nlines ? QUIET_LINE_COPIES : ROW_LINE_COPIES;
    const uint32_t start = t * n;
    const uint32_t head = matchLength(c.words, start, start - n, n);
    if (head == n) {
      pending += copies * n;
      insert<NGRAMS>(c.words, slots, start, n);
    } else {
      const uint32_t tail = commonSuffix(c.words, start + n, start, n - head);
      putCopy(w, pending + head, lineDistanceCode);
      insert<NGRAMS>(c.words, slots, start, head);
      w = parseLine<NGRAMS>(c, t, head, n - tail, w);
      insert<NGRAMS>(c.words, slots, start + n - tail, tail);
      pending = tail + (copies - 1) * n;
    }
  }
  putCopy(w, pending, lineDistanceCode);
  w.Put(fh::END_OF_BLOCK);
  uint8_t* end = w.Finish();
  for (int k = 3; k >= 0; --k) *end++ = static_cast<uint8_t>(lines.adler >> (8 * k));
  return static_cast<size_t>(end - dst);
}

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
  const size_t written = static_cast<int>(lines.size) <= MAX_SIZE_WITHOUT_LONG_GRAMS
                             ? writeStream<2>(lines, dst)
                             : writeStream<GRAM_NBYTES.size()>(lines, dst);
  assert(written + 8 <= QrZlibBound(static_cast<int>(lines.size)));
  return written;
}

}  // namespace png
