#pragma once

// Inflating (RFC 1951 raw Deflate, RFC 1950 zlib streams) for the readers of
// our own files, whole streams at once (libdeflate). One Inflater per thread;
// it keeps its decompressor between calls.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace deflate_codec {

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates the stream at src (at most src_nbytes bytes) into out (resized
  // to what came out). zlib = true reads a zlib stream and checks its
  // Adler-32; false a raw Deflate stream. The stream must end within
  // src_nbytes and give at most max_out_nbytes bytes. consumed: bytes of src
  // the stream took. Returns false with why set otherwise (a damaged stream,
  // a stream cut short, more output than max_out_nbytes, a wrong Adler-32).
  bool Inflate(bool zlib, const void* src, size_t src_nbytes, size_t max_out_nbytes, std::string& out, size_t& consumed,
               std::string& why);

 private:
  struct State;
  std::unique_ptr<State> state_;  // made on first use
};

}  // namespace deflate_codec
