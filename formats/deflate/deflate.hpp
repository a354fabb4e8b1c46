#pragma once

// The one wrapper over the Deflate libraries: zlib for streams (RawDeflate,
// Adler32; deflate.cpp) and libdeflate for whole buffers (WholeDeflate, Crc32;
// whole_deflate.cpp). Nothing else in the project includes <zlib.h> or
// <libdeflate.h>.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace deflate_codec {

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
  // ends the stream (all remaining output is appended); after that, call
  // Reset before feeding again. Returns false only on an internal zlib
  // failure (out of memory) or a feed after the end without Reset.
  bool Feed(const void* data, size_t size, bool finish, std::string& out);

  // Starts a new stream.
  void Reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Deflates a whole buffer in one call with zlib (appends to out).
bool DeflateAll(int level, const void* data, size_t size, std::string& out);

// Raw Deflate of whole buffers in one call each (libdeflate), at a level
// 1..12 of libdeflate's scale (its level 5 compresses about as well as
// zlib's). It keeps no state between calls, so there is no per-stream setup;
// each call still clears its match tables, a fixed cost that dominates for
// the few hundred bytes of an image (bench/entry_bench.cpp measures it). One
// compressor per thread; reuse it for every buffer.
class WholeDeflate {
 public:
  explicit WholeDeflate(int level);
  ~WholeDeflate();
  WholeDeflate(const WholeDeflate&) = delete;
  WholeDeflate& operator=(const WholeDeflate&) = delete;

  // Replaces out with the complete raw Deflate stream of the size bytes at
  // data (an empty input gives a valid stream too). Returns false only when
  // the compressor could not be allocated (out of memory); out is then empty.
  bool Compress(const void* data, size_t size, std::string& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace deflate_codec
