#pragma once

// The layout of every QR image the writer makes, shared by its pieces
// (png.cpp: the header; qr_lines: the distinct scanlines; qr_zlib: the
// stream that repeats them).

#include <cstdint>

namespace png {

// Pixels per module, in each direction.
constexpr uint32_t PIXELS_PER_MODULE = 8;
// Light modules on each side of the symbol.
constexpr int QUIET_MODULES = 4;
// Modules per side of the largest symbol (version 40: 17 + 4 * 40).
constexpr int MAX_QR_SIZE = 177;
// Bytes of one scanline of the largest image: the filter byte, then one byte
// per module column.
constexpr uint32_t MAX_LINE_NBYTES = MAX_QR_SIZE + 2 * QUIET_MODULES + 1;  // 186
// Distinct scanlines of the largest image: the top quiet line, one per
// module row, the bottom quiet line.
constexpr uint32_t MAX_LINES = MAX_QR_SIZE + 2;
// Scanlines that the top and the bottom quiet line each take: 32.
constexpr uint32_t QUIET_LINE_COPIES = QUIET_MODULES * PIXELS_PER_MODULE;
// Scanlines that each module row takes.
constexpr uint32_t ROW_LINE_COPIES = PIXELS_PER_MODULE;

}  // namespace png
