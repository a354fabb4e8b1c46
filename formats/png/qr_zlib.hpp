#pragma once

// The zlib stream (RFC 1950) of a QR image, built directly: one final Deflate
// block with the fixed Huffman codes.
//
// Only the distinct scanlines (see qr_lines.hpp) are parsed into literals and
// matches; every repeat of a scanline is one copy of a whole scanline at the
// distance of one scanline (a chain of copies of at most 258 bytes), and a
// module row equal to the row above is one copy of its 8 scanlines at the
// distance of 8 scanlines.

#include <cstddef>
#include <cstdint>

namespace png {

struct QrLines;

// Largest number of bytes that WriteQrZlib writes for a symbol of size
// modules per side, plus the 8 bytes of slack that its bit writer needs.
size_t QrZlibBound(int size);

// Writes the zlib stream whose decoded data is the image of lines to dst,
// which has room for QrZlibBound(lines.size) bytes. Returns the number of
// bytes written. Needs no other memory than about 9 KiB of stack.
size_t WriteQrZlib(const QrLines& lines, uint8_t* dst);

}  // namespace png
