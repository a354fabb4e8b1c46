#pragma once

// zlib's own inflate as the reference reader of raw Deflate streams (test
// only): the stream must end exactly at the end of the bytes given.

#include <zlib.h>

#include <string>
#include <string_view>

namespace test_support {

struct Inflated {
  bool ok = false;
  std::string data;   // what came out
  std::string error;  // why not ok
};

// Inflates compressed, expecting at most maxOut bytes out.
inline Inflated RawInflate(std::string_view compressed, size_t maxOut) {
  Inflated r;
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) {
    r.error = "inflateInit2 failed";
    return r;
  }
  // One byte of room more than expected, so that surplus output shows.
  r.data.resize(maxOut + 1);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
  zs.next_out = reinterpret_cast<Bytef*>(r.data.data());
  zs.avail_out = static_cast<uInt>(r.data.size());
  const int rc = inflate(&zs, Z_FINISH);
  r.data.resize(r.data.size() - zs.avail_out);
  if (rc != Z_STREAM_END) {
    r.error = "inflate returned " + std::to_string(rc) + (zs.msg ? std::string(": ") + zs.msg : std::string());
  } else if (zs.avail_in != 0) {
    r.error = std::to_string(zs.avail_in) + " bytes after the end of the stream";
  } else {
    r.ok = true;
  }
  inflateEnd(&zs);
  return r;
}

}  // namespace test_support
