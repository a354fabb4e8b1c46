/*
 * Decodes one UTF-8 sequence: the lead byte alone selects the length, and the bytes after it are
 * then checked against it. The length in avail is tested before a later byte is touched, so a
 * sequence cut off by the end of the text gives 0.
 */
#include "text/utf8.hpp"

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t Utf8SequenceLength(const unsigned char* p, size_t avail, uint32_t* cp) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  if (c < 0xC2) return 0;  // a continuation byte, or the lead of an overlong pair
  if (c < 0xE0) {
    // C3 A9 gives 3 << 6 | 0x29, which is U+00E9.
    if (avail < 2 || !isContinuation(p[1])) return 0;
    *cp = (uint32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (c < 0xF0) {
    if (avail < 3 || !isContinuation(p[1]) || !isContinuation(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // U+D800..U+DFFF, surrogates
    *cp = (uint32_t(c & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  // Leads from F5 up would encode values past U+10FFFF, so they fall through to 0.
  if (c < 0xF5) {
    if (avail < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    *cp = (uint32_t(c & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}
