#pragma once

// The one wrapper over zlib: checksums and raw Deflate. Nothing else in the
// project includes <zlib.h>.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace flate {

// CRC-32 (ISO 3309, as in PNG and ZIP); start with crc = 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// Adler-32 (RFC 1950); start with adler = 1.
uint32_t Adler32(uint32_t adler, const void* data, size_t size);

// A raw Deflate stream (RFC 1951, no zlib or gzip wrapper) at a zlib level
// 1..9. Reusable: Reset() starts a new stream with the same settings.
class RawDeflate {
 public:
  explicit RawDeflate(int level);
  ~RawDeflate();
  RawDeflate(const RawDeflate&) = delete;
  RawDeflate& operator=(const RawDeflate&) = delete;

  // Compresses size bytes and appends what comes out to out. finish = true
  // ends the stream (all remaining output is appended). Returns false only on
  // an internal zlib failure (out of memory).
  bool Feed(const void* data, size_t size, bool finish, std::string& out);

  // Starts a new stream.
  void Reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Deflates a whole buffer in one call (appends to out).
bool DeflateAll(int level, const void* data, size_t size, std::string& out);

}  // namespace flate
