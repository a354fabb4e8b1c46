#pragma once

// What the fuzz targets share: a check that stops the process with a message
// (libFuzzer then keeps the input as a crash), a cutter that turns the
// fuzzer's bytes into pieces, and scratch files.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond, ...)                                                         \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                              \
      std::fprintf(stderr, "\n");                                                     \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// Reads the fuzzer's bytes front to back.
struct FuzzInput {
  const uint8_t* data;
  size_t size;

  bool Empty() const { return size == 0; }

  // One byte, or fallback when none is left.
  uint8_t Byte(uint8_t fallback = 0) {
    if (size == 0) return fallback;
    --size;
    return *data++;
  }

  // One piece: a length byte L, then L bytes; L = 255 takes the length from
  // the next two bytes (little-endian) instead. A piece longer than what is
  // left is cut short.
  std::string_view Piece() {
    size_t n = Byte();
    if (n == 255) {
      n = Byte();
      n |= size_t(Byte()) << 8;
    }
    if (n > size) n = size;
    std::string_view s(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return s;
  }
};

// A path for scratch files of this process (in the temporary folder).
inline std::string ScratchPath(const std::string& stem) {
  return (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()))).string();
}

// The bytes of a file, or false.
inline bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}
