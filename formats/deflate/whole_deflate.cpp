#include "formats/deflate/deflate.hpp"

#include <libdeflate.h>

namespace deflate_codec {

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  // libdeflate folds with carry-less multiplication where the CPU has it,
  // several times zlib's speed on long buffers; a null buffer is fine when
  // size is 0.
  if (size == 0) return crc;
  return libdeflate_crc32(crc, data, size);
}

struct WholeDeflate::State {
  libdeflate_compressor* compressor = nullptr;
};

WholeDeflate::WholeDeflate(int level) : state_(std::make_unique<State>()) {
  state_->compressor = libdeflate_alloc_compressor(level);
}

WholeDeflate::~WholeDeflate() {
  if (state_->compressor != nullptr) libdeflate_free_compressor(state_->compressor);
}

bool WholeDeflate::Compress(const void* data, size_t size, std::string& out) {
  out.clear();
  if (state_->compressor == nullptr) return false;
  // The bound holds for any input, so the call below cannot run out of room.
  out.resize(libdeflate_deflate_compress_bound(state_->compressor, size));
  const size_t n = libdeflate_deflate_compress(state_->compressor, data, size, out.data(), out.size());
  out.resize(n);
  return n != 0;
}

}  // namespace deflate_codec
