#include "formats/deflate/inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace flate {

struct Inflater::State {
  z_stream zs{};
  bool ok = false;
  explicit State(int window_bits) { ok = inflateInit2(&zs, window_bits) == Z_OK; }
  ~State() {
    if (ok) inflateEnd(&zs);
  }
};

Inflater::Inflater() = default;
Inflater::~Inflater() = default;

bool Inflater::Inflate(bool zlib, const void* src, size_t src_nbytes, size_t max_out_nbytes, std::string& out,
                       size_t& consumed, std::string& why) {
  consumed = 0;
  out.clear();
  std::unique_ptr<State>& st = zlib ? zlib_ : raw_;
  if (!st) st = std::make_unique<State>(zlib ? 15 : -15);  // 15: zlib header and Adler-32; -15: raw
  if (!st->ok) {
    why = "out of memory";
    return false;
  }
  z_stream& zs = st->zs;
  inflateReset(&zs);
  // Deflate gives at most 1,032 bytes per input byte (a length-258 match in
  // two bits), so no room beyond that is ever needed, whatever size a damaged
  // record claims; one byte of room more than allowed shows a stream that
  // gives too much.
  const size_t most = src_nbytes > (SIZE_MAX - 64) / 1032 ? SIZE_MAX - 1 : src_nbytes * 1032 + 64;
  out.resize(std::min(max_out_nbytes, most) + 1);
  const unsigned char* in = static_cast<const unsigned char*>(src);
  size_t in_left = src_nbytes;
  size_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const uInt in_chunk = in_left > UINT_MAX ? UINT_MAX : static_cast<uInt>(in_left);
    const size_t room = out.size() - produced;
    const uInt out_chunk = room > UINT_MAX ? UINT_MAX : static_cast<uInt>(room);
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = in_chunk;
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = out_chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t took = in_chunk - zs.avail_in;
    in += took;
    in_left -= took;
    consumed += took;
    produced += out_chunk - zs.avail_out;
    if (produced > max_out_nbytes) {
      why = "more data than the recorded size";
      return false;
    }
    if (rc == Z_BUF_ERROR && in_left == 0) {
      why = "the stream is cut short";
      return false;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && zs.avail_out != 0) rc = Z_OK;  // more input chunks follow
  }
  out.resize(produced);
  if (rc != Z_STREAM_END) {
    why = std::string("the stream is damaged (") + (zs.msg != nullptr ? zs.msg : "zlib error") + ")";
    return false;
  }
  return true;
}

}  // namespace flate
