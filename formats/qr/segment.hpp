#pragma once

// The data codewords of a symbol: the text as one segment (mode indicator,
// character count, data bits), the terminator, 0 bits to the byte boundary
// and the pad codewords; and the smallest version that holds the segment.

#include "formats/qr/qr.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qr {

// The longest text any version holds at level L: 7089 digits.
inline constexpr size_t MAX_TEXT_CHARS = 7089;

// Width in bits of the character count field of a mode in a version (1..40):
// numeric 10/12/14, alphanumeric 9/11/13, byte 8/16/16 for versions
// 1-9/10-26/27-40.
int CountFieldBits(Mode mode, int version);

// Length in bits of the segment of count characters (bytes in byte mode) in a
// version: 4 mode-indicator bits, the count field, and the data bits
// (numeric (10n + 2) / 3, alphanumeric (11n + 1) / 2, byte 8n, rounded down).
// The terminator is not counted. count is at most MAX_TEXT_CHARS.
size_t SegmentBits(Mode mode, size_t count, int version);

// The smallest version whose data codewords at level L hold the segment
// (SegmentBits <= 8 x data codewords), or 0 when not even version 40 does.
int ChooseVersion(Mode mode, size_t count);

// Writes the DataCodewords(version) data codewords of text into out: the
// segment in mode, up to four terminator 0 bits (fewer when the capacity
// ends sooner), 0 bits to the byte boundary, then 0xEC and 0x11 in turn.
// Preconditions: every byte of text passes mode's test and the segment fits
// the version.
void WriteDataCodewords(std::string_view text, Mode mode, int version, uint8_t* out);

}  // namespace qr
