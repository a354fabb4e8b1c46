#pragma once

// The standard's per-version tables of QR Code (ISO/IEC 18004:2015) for
// versions 1..40 at error-correction level L, the only level this encoder
// makes. Everything else the encoder needs is derived from these rows.

#include <cstdint>

namespace qr {

inline constexpr int MAX_ALIGNMENT_CENTRES = 7;

struct VersionRow {
  uint16_t totalCodewords;  // all codewords of the symbol (Table 1)
  uint8_t remainder_bits;   // modules left after the last codeword (Table 1)
  uint8_t ecPerBlock;       // error-correction codewords of every block (Table 9, L)
  uint8_t shortBlocks;      // blocks of the first group (Table 9, L)
  uint8_t shortData;        // data codewords of each block of the first group
  uint8_t longBlocks;       // blocks of the second group, 0 when there is none
  uint8_t longData;         // data codewords of each of them (shortData + 1), 0 when none
  // Row and column centres of the alignment patterns, ascending, 0 past the
  // last one (Annex E, Table E.1).
  uint8_t alignment[MAX_ALIGNMENT_CENTRES];
};

// Indexed by version; row 0 is unused.
// clang-format off
inline constexpr VersionRow VERSION_ROWS[41] = {
    //total rem  ec  g1 data1 g2 data2  alignment centres            version
    {    0, 0,  0,  0,   0,  0,   0, {}},                              // -
    {   26, 0,  7,  1,  19,  0,   0, {}},                              // 1
    {   44, 7, 10,  1,  34,  0,   0, {6, 18}},                         // 2
    {   70, 7, 15,  1,  55,  0,   0, {6, 22}},                         // 3
    {  100, 7, 20,  1,  80,  0,   0, {6, 26}},                         // 4
    {  134, 7, 26,  1, 108,  0,   0, {6, 30}},                         // 5
    {  172, 7, 18,  2,  68,  0,   0, {6, 34}},                         // 6
    {  196, 0, 20,  2,  78,  0,   0, {6, 22, 38}},                     // 7
    {  242, 0, 24,  2,  97,  0,   0, {6, 24, 42}},                     // 8
    {  292, 0, 30,  2, 116,  0,   0, {6, 26, 46}},                     // 9
    {  346, 0, 18,  2,  68,  2,  69, {6, 28, 50}},                     // 10
    {  404, 0, 20,  4,  81,  0,   0, {6, 30, 54}},                     // 11
    {  466, 0, 24,  2,  92,  2,  93, {6, 32, 58}},                     // 12
    {  532, 0, 26,  4, 107,  0,   0, {6, 34, 62}},                     // 13
    {  581, 3, 30,  3, 115,  1, 116, {6, 26, 46, 66}},                 // 14
    {  655, 3, 22,  5,  87,  1,  88, {6, 26, 48, 70}},                 // 15
    {  733, 3, 24,  5,  98,  1,  99, {6, 26, 50, 74}},                 // 16
    {  815, 3, 28,  1, 107,  5, 108, {6, 30, 54, 78}},                 // 17
    {  901, 3, 30,  5, 120,  1, 121, {6, 30, 56, 82}},                 // 18
    {  991, 3, 28,  3, 113,  4, 114, {6, 30, 58, 86}},                 // 19
    { 1085, 3, 28,  3, 107,  5, 108, {6, 34, 62, 90}},                 // 20
    { 1156, 4, 28,  4, 116,  4, 117, {6, 28, 50, 72, 94}},             // 21
    { 1258, 4, 28,  2, 111,  7, 112, {6, 26, 50, 74, 98}},             // 22
    { 1364, 4, 30,  4, 121,  5, 122, {6, 30, 54, 78, 102}},            // 23
    { 1474, 4, 30,  6, 117,  4, 118, {6, 28, 54, 80, 106}},            // 24
    { 1588, 4, 26,  8, 106,  4, 107, {6, 32, 58, 84, 110}},            // 25
    { 1706, 4, 28, 10, 114,  2, 115, {6, 30, 58, 86, 114}},            // 26
    { 1828, 4, 30,  8, 122,  4, 123, {6, 34, 62, 90, 118}},            // 27
    { 1921, 3, 30,  3, 117, 10, 118, {6, 26, 50, 74, 98, 122}},        // 28
    { 2051, 3, 30,  7, 116,  7, 117, {6, 30, 54, 78, 102, 126}},       // 29
    { 2185, 3, 30,  5, 115, 10, 116, {6, 26, 52, 78, 104, 130}},       // 30
    { 2323, 3, 30, 13, 115,  3, 116, {6, 30, 56, 82, 108, 134}},       // 31
    { 2465, 3, 30, 17, 115,  0,   0, {6, 34, 60, 86, 112, 138}},       // 32
    { 2611, 3, 30, 17, 115,  1, 116, {6, 30, 58, 86, 114, 142}},       // 33
    { 2761, 3, 30, 13, 115,  6, 116, {6, 34, 62, 90, 118, 146}},       // 34
    { 2876, 0, 30, 12, 121,  7, 122, {6, 30, 54, 78, 102, 126, 150}},  // 35
    { 3034, 0, 30,  6, 121, 14, 122, {6, 24, 50, 76, 102, 128, 154}},  // 36
    { 3196, 0, 30, 17, 122,  4, 123, {6, 28, 54, 80, 106, 132, 158}},  // 37
    { 3362, 0, 30,  4, 122, 18, 123, {6, 32, 58, 84, 110, 136, 162}},  // 38
    { 3532, 0, 30, 20, 117,  4, 118, {6, 26, 54, 82, 110, 138, 166}},  // 39
    { 3706, 0, 30, 19, 118,  6, 119, {6, 30, 58, 86, 114, 142, 170}},  // 40
};
// clang-format on

// Data codewords of a version at level L (1..40).
constexpr int DataCodewords(int version) {
  const VersionRow& r = VERSION_ROWS[version];
  return r.shortBlocks * r.shortData + r.longBlocks * r.longData;
}

// Error-correction blocks of a version at level L.
constexpr int BlockCount(int version) { return VERSION_ROWS[version].shortBlocks + VERSION_ROWS[version].longBlocks; }

// Alignment pattern centres per row (and per column) of a version: 0 for
// version 1, else version / 7 + 2.
constexpr int AlignmentCount(int version) {
  int n = 0;
  while (n < MAX_ALIGNMENT_CENTRES && VERSION_ROWS[version].alignment[n] != 0) ++n;
  return n;
}

inline constexpr int MAX_TOTAL_CODEWORDS = VERSION_ROWS[40].totalCodewords;  // 3706
inline constexpr int MAX_DATA_CODEWORDS = DataCodewords(40);                 // 2956
inline constexpr int MAX_BLOCKS = 25;                                        // version 40

// Checks that each row is self-consistent: the blocks add up to the total,
// the second group holds one data codeword more, the last alignment centre
// lies 7 modules from the far edge.
constexpr bool RowsConsistent() {
  for (int v = 1; v <= 40; ++v) {
    const VersionRow& r = VERSION_ROWS[v];
    const int blocksTotal = r.shortBlocks * (r.shortData + r.ecPerBlock) + r.longBlocks * (r.longData + r.ecPerBlock);
    if (blocksTotal != r.totalCodewords) return false;
    if (r.longBlocks != 0 && r.longData != r.shortData + 1) return false;
    if (r.longBlocks == 0 && r.longData != 0) return false;
    if (BlockCount(v) > MAX_BLOCKS) return false;
    const int n = AlignmentCount(v);
    if (n != (v == 1 ? 0 : v / 7 + 2)) return false;
    if (n != 0 && (r.alignment[0] != 6 || r.alignment[n - 1] != 4 * v + 17 - 7)) return false;
  }
  return true;
}
static_assert(RowsConsistent());

}  // namespace qr
