#pragma once

// The zlib stream (RFC 1950) of a QR image, built directly: one final Deflate
// block with the fixed Huffman codes.
//
// Only the distinct scanlines (see qr_lines.hpp) are parsed into literals and
// matches. Every repeat of a scanline is a copy at the distance of one
// scanline (a chain of copies of at most 258 bytes), and that copy runs on
// into the next distinct scanline for as many bytes as it shares with the
// one above at its start; the bytes it shares at its end are copied the same
// way, ahead of its repeats. Only the bytes between are parsed, greedily,
// with matches found through tables of the latest position of each pattern
// of 4, 8 and 12 bytes. Files come out at about 1.25 (version 1) to 1.4
// (version 40) times the size that zlib level 6 with libpng's filters gives,
// in a fraction of its time.

#include <cstddef>
#include <cstdint>

namespace png {

struct QrLines;

// Largest number of bytes that WriteQrZlib writes for a symbol of size
// modules per side, plus the 8 bytes of slack that its bit writer needs.
size_t QrZlibBound(int size);

// Writes the zlib stream whose decoded data is the image of lines to dst,
// which has room for QrZlibBound(lines.size) bytes. Returns the number of
// bytes written. Needs no other memory than 9 KiB of stack.
size_t WriteQrZlib(const QrLines& lines, uint8_t* dst);

}  // namespace png
