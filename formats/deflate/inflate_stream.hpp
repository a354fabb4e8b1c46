#pragma once

// Inflating a raw Deflate stream piece by piece (zlib's inflate), for the
// readers that must not hold a whole stream: the output of one call is at
// most the room it is given, so memory stays bounded whatever the stream
// claims or holds. One InflateStream per thread; Reset() between streams.

#include <cstddef>
#include <memory>
#include <string>

namespace deflate_codec {

class InflateStream {
 public:
  InflateStream();
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  enum class Status {
    More,     // src was used up or dst filled: call again
    End,      // the stream's final block ended
    Damaged,  // why says what
  };

  // Starts a new raw Deflate stream.
  void Reset();

  // Inflates from src (src_nbytes) into dst (dst_nbytes of room): consumed
  // and produced say how many bytes were taken and written. After End or
  // Damaged, call Reset before the next stream.
  Status Step(const void* src, size_t src_nbytes, size_t& consumed, void* dst, size_t dst_nbytes, size_t& produced,
              std::string& why);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace deflate_codec
