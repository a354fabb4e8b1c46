#include "formats/deflate/inflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>

namespace deflate_codec {

// Whole streams at once through libdeflate's decompressor: about twice zlib's
// speed on our small entries and images, with the zlib trailer's Adler-32
// checked in the same pass.
struct Inflater::State {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~State() {
    if (d != nullptr) libdeflate_free_decompressor(d);
  }
};

Inflater::Inflater() = default;
Inflater::~Inflater() = default;

bool Inflater::Inflate(bool zlib, const void* src, size_t src_nbytes, size_t max_out_nbytes, std::string& out,
                       size_t& consumed, std::string& why) {
  consumed = 0;
  out.clear();
  if (!state_) state_ = std::make_unique<State>();
  if (state_->d == nullptr) {
    why = "out of memory";
    return false;
  }
  // Deflate gives at most 1,032 bytes per input byte (a length-258 match in
  // two bits), so no room beyond that is ever needed, whatever size a damaged
  // record claims.
  const size_t most = src_nbytes > (SIZE_MAX - 64) / 1032 ? SIZE_MAX - 1 : src_nbytes * 1032 + 64;
  out.resize(std::min(max_out_nbytes, most));
  size_t produced = 0;
  const libdeflate_result r =
      zlib ? libdeflate_zlib_decompress_ex(state_->d, src, src_nbytes, out.data(), out.size(), &consumed, &produced)
           : libdeflate_deflate_decompress_ex(state_->d, src, src_nbytes, out.data(), out.size(), &consumed, &produced);
  switch (r) {
    case LIBDEFLATE_SUCCESS: out.resize(produced); return true;
    case LIBDEFLATE_INSUFFICIENT_SPACE: why = "more data than the recorded size"; break;
    default:
      // A stream cut short reads as damaged too: libdeflate does not tell the two apart.
      why = zlib ? "the stream is damaged or cut short, or its Adler-32 does not match"
                 : "the stream is damaged or cut short";
      break;
  }
  consumed = 0;
  out.clear();
  return false;
}

}  // namespace deflate_codec
