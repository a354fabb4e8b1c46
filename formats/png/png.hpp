#pragma once

// PNG writer for QR symbols: 1-bit greyscale, 8 x 8 pixels per module, a
// quiet zone of 4 modules, bit 1 = light. The file is signature, IHDR, tEXt
// ("Software"), one IDAT and IEND. The zlib stream is built directly (no
// general-purpose compressor); CRC-32 and Adler-32 come from formats/deflate.

#include <cstddef>
#include <cstdint>
#include <string>

namespace png {

// Writes the PNG file of a symbol of size x size modules into out (cleared
// first; its capacity is reused). modules[row * size + col] != 0 is dark.
// Any size from 1 to 177 is drawn; out stays empty for other sizes. Safe to
// call from many threads at once: all state is on the stack (about 14 KiB).
void WriteQrPng(const uint8_t* modules, int size, std::string& out);

// Bytes that WriteQrPng writes at most for a symbol of size modules per side
// (1..177; its zlib stream's bound, qr_zlib.hpp, with the chunks around it).
size_t QrPngBound(int size);

// The largest file WriteQrPng writes for any symbol: QrPngBound(177), the
// bound of version 40 (about 42 KB). A file larger than this is no image of
// ours, and a reader need not read it.
size_t MaxQrPngNbytes();

}  // namespace png
