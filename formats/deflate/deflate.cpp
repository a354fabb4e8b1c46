/*
 * Wraps zlib for checksums and raw Deflate output that is appended to a string. Feed does the
 * work, for DeflateAll as well, which is a single finishing Feed on a new stream.
 */
#include "formats/deflate/deflate.hpp"

#include <zlib.h>

#include <climits>

namespace deflate_codec {

uint32_t Adler32(uint32_t adler, const void* data, size_t size) {
  const Bytef* p = static_cast<const Bytef*>(data);
  uLong a = adler;
  while (size > 0) {
    uInt n = size > UINT_MAX ? UINT_MAX : static_cast<uInt>(size);
    a = adler32(a, p, n);
    p += n;
    size -= n;
  }
  return static_cast<uint32_t>(a);
}

struct RawDeflate::State {
  // ok records whether zlib's set-up succeeded; without it Feed returns false and Reset and the
  // destructor do nothing.
  z_stream zs{};
  bool ok = false;
};

RawDeflate::RawDeflate(int level) : state_(std::make_unique<State>()) {
  // windowBits -15: raw Deflate; memLevel 8 is zlib's default.
  state_->ok = deflateInit2(&state_->zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

RawDeflate::~RawDeflate() {
  if (state_->ok) deflateEnd(&state_->zs);
}

void RawDeflate::Reset() {
  if (state_->ok) deflateReset(&state_->zs);
}

bool RawDeflate::Feed(const void* data, size_t size, bool finish, std::string& out) {
  if (!state_->ok) return false;
  z_stream& zs = state_->zs;
  const Bytef* in = static_cast<const Bytef*>(data);
  for (;;) {
    // avail_in is a 32-bit count, so large input goes in pieces: 2.5 GiB becomes 1, 1 and 0.5 GiB,
    // and only the last may carry Z_FINISH.
    uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    bool last = chunk == size;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = chunk;
    int flush = (finish && last) ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      size_t before = out.size();
      size_t room = deflateBound(&zs, zs.avail_in) + 64;
      out.resize(before + room);
      // Set anew on each pass, since resizing may have moved the string's memory.
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      zs.avail_out = static_cast<uInt>(room);
      int rc = deflate(&zs, flush);
      out.resize(before + (room - zs.avail_out));
      if (rc == Z_STREAM_ERROR) return false;
      if (flush == Z_FINISH) {
        if (rc == Z_STREAM_END) break;
      } else if (zs.avail_in == 0 && zs.avail_out != 0) {
        break;
      }
    }
    in += chunk;
    size -= chunk;
    if (last) return true;
  }
}

bool DeflateAll(int level, const void* data, size_t size, std::string& out) {
  RawDeflate d(level);
  return d.Feed(data, size, true, out);
}

}  // namespace deflate_codec
