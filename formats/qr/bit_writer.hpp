#pragma once

// Packs bit fields most significant bit first into a caller-owned byte array,
// as the codewords of a QR symbol are filled. Header-only: it sits in the
// innermost loop of the segment encoder.

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace qr {

struct MsbBitWriter {
  uint8_t* bytes = nullptr;  // the output; the caller makes it large enough
  size_t nbytes = 0;         // whole bytes written to bytes
  uint64_t pending = 0;      // the low npending bits wait for the next byte
  int npending = 0;          // 0..7 between calls
};

// Appends the low count bits of value, highest first. count is 0..32 and
// value has no bits above them.
inline void PutBits(MsbBitWriter& w, uint32_t value, int count) {
  assert(count >= 0 && count <= 32);
  assert(count == 32 || (value >> count) == 0);
  // pending keeps at most 7 + 32 meaningful bits; older bits shifted past
  // them are never read again.
  w.pending = (w.pending << count) | value;
  w.npending += count;
  while (w.npending >= 8) {
    w.npending -= 8;
    w.bytes[w.nbytes++] = static_cast<uint8_t>(w.pending >> w.npending);
  }
}

// Appends whole bytes (any bit alignment).
inline void PutBytes(MsbBitWriter& w, const uint8_t* data, size_t n) {
  assert(w.npending >= 0 && w.npending < 8);
  const int shift = w.npending;
  uint64_t pending = w.pending;
  uint8_t* out = w.bytes + w.nbytes;
  for (size_t i = 0; i < n; ++i) {
    pending = (pending << 8) | data[i];
    out[i] = static_cast<uint8_t>(pending >> shift);
  }
  w.pending = pending;
  w.nbytes += n;
}

// Bits written so far.
inline size_t BitCount(const MsbBitWriter& w) { return w.nbytes * 8 + static_cast<size_t>(w.npending); }

// Appends 0 bits up to the next byte boundary (none when already there).
inline void PadToByte(MsbBitWriter& w) {
  if (w.npending != 0) PutBits(w, 0, 8 - w.npending);
  assert(w.npending == 0);
}

}  // namespace qr
