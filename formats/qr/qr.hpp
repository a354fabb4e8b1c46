#pragma once

// QR Code encoder (ISO/IEC 18004) with the tool's fixed settings: level L,
// one segment in the first of numeric / alphanumeric / byte mode that the
// text's bytes pass, byte mode over the raw bytes without ECI, the smallest
// version 1..40 that fits, mask pattern 000 on every symbol.
// Safe to call from many threads at once: it shares only constant tables.

#include <cstdint>
#include <string_view>

namespace qr {

inline constexpr int MAX_VERSION = 40;
inline constexpr int MAX_SIZE = 4 * MAX_VERSION + 17;  // 177 modules

// The failure text for a text that no version holds.
inline constexpr const char* TOO_LONG_TEXT = "text too long to encode as QR";

enum class Mode { Numeric, Alphanumeric, Byte };

// One symbol. modules[row * size + col] is 1 for a dark module, 0 for light;
// only the first size * size bytes are meaningful.
struct Symbol {
  int version = 0;  // 1..40
  int size = 0;     // 4 * version + 17
  uint8_t modules[MAX_SIZE * MAX_SIZE];
};

// The mode the text is encoded in.
Mode ChooseMode(std::string_view text);

// Encodes text into out. Returns false (out unspecified) when the text is too
// long for version 40 at level L.
bool Encode(std::string_view text, Symbol& out);

}  // namespace qr
