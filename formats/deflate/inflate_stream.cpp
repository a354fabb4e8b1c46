/*
 * Inflates a raw Deflate stream in pieces over one zlib state that lives from constructor to
 * destructor. Step passes the caller's buffers to inflate and reports the bytes taken and written;
 * the window and position stay in the state between calls, so the next Step goes on where the last
 * stopped until Reset.
 */
#include "formats/deflate/inflate_stream.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace deflate_codec {

struct InflateStream::State {
  z_stream zs{};
  bool ok = false;  // inflateInit2 succeeded
  bool used = false;
};

InflateStream::InflateStream() : state_(std::make_unique<State>()) {
  // windowBits -15: raw Deflate with a 32 KiB window.
  state_->ok = inflateInit2(&state_->zs, -15) == Z_OK;
}

InflateStream::~InflateStream() {
  if (state_->ok) inflateEnd(&state_->zs);
}

void InflateStream::Reset() {
  // A state no Step has touched since its setup or last reset is already at a stream's start, so
  // inflateReset is skipped.
  if (state_->ok && state_->used) inflateReset(&state_->zs);
  state_->used = false;
}

InflateStream::Status InflateStream::Step(const void* src, size_t src_nbytes, size_t& consumed, void* dst,
                                          size_t dst_nbytes, size_t& produced, std::string& why) {
  consumed = 0;
  produced = 0;
  if (!state_->ok) {
    why = "out of memory";
    return Status::Damaged;
  }
  state_->used = true;
  z_stream& zs = state_->zs;
  // zlib counts in uInt, so a larger buffer is cut to UINT_MAX for this call; consumed and
  // produced tell the caller where to go on.
  const uInt in = static_cast<uInt>(std::min<size_t>(src_nbytes, UINT_MAX));
  const uInt room = static_cast<uInt>(std::min<size_t>(dst_nbytes, UINT_MAX));
  zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(src));
  zs.avail_in = in;
  zs.next_out = static_cast<Bytef*>(dst);
  zs.avail_out = room;
  const int rc = inflate(&zs, Z_NO_FLUSH);
  consumed = in - zs.avail_in;
  produced = room - zs.avail_out;
  switch (rc) {
    case Z_STREAM_END: return Status::End;
    case Z_OK: return Status::More;
    case Z_BUF_ERROR: return Status::More;  // no progress possible with what was given
    case Z_MEM_ERROR: why = "out of memory"; return Status::Damaged;
    default: why = "the stream is damaged"; return Status::Damaged;
  }
}

}  // namespace deflate_codec
