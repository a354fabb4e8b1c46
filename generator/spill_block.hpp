#pragma once

// One image's block in the spill (generator/image_spill.hpp): SpillImage
// writes it and the spill index (generator/spill_index.hpp) reads it, both
// through PutSpillBlockHeader and GetSpillBlockHeader, so that the two cannot
// place a field differently. Numbers are little-endian.
//
//   offset  size  field
//        0     4  folder id (AddSpillFolder)
//        4     4  CRC-32 of the file's bytes
//        8     4  the file's size
//       12     4  compressed size
//       16     8  the file's modification time in ns, when known (else 0)
//       24     2  file name length n (the name within its folder)
//       26     1  1 when the time is known, else 0
//       27     1  0 (reserved)
//       28     n  file name, then the compressed bytes

#include <cstddef>
#include <cstdint>
#include <limits>

struct SpillBlockHeader {
  uint32_t folder = 0;
  uint32_t crc = 0;
  uint32_t size = 0;
  uint32_t compressedSize = 0;
  int64_t mtimeNs = 0;
  uint16_t nameBytes = 0;
  bool timeKnown = false;
};

namespace spill_block {

inline constexpr size_t FOLDER_AT = 0;
inline constexpr size_t CRC_AT = FOLDER_AT + 4;
inline constexpr size_t SIZE_AT = CRC_AT + 4;
inline constexpr size_t COMPRESSED_SIZE_AT = SIZE_AT + 4;
inline constexpr size_t MTIME_AT = COMPRESSED_SIZE_AT + 4;
inline constexpr size_t NAME_BYTES_AT = MTIME_AT + 8;
inline constexpr size_t TIME_KNOWN_AT = NAME_BYTES_AT + 2;
inline constexpr size_t RESERVED_AT = TIME_KNOWN_AT + 1;

template <typename T>
void put(char* p, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
}

template <typename T>
T get(const char* p) {
  uint64_t v = 0;
  for (size_t i = sizeof(T); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<T>(v);
}

}  // namespace spill_block

// The header's bytes; the file name follows them.
inline constexpr size_t SPILL_BLOCK_HEADER_BYTES = spill_block::RESERVED_AT + 1;
static_assert(SPILL_BLOCK_HEADER_BYTES == 28);
// The longest file name a block holds (its length field's range).
inline constexpr size_t SPILL_MAX_NAME_BYTES = std::numeric_limits<uint16_t>::max();
// The largest size, and compressed size, a block records (their fields' range).
inline constexpr uint64_t SPILL_MAX_FIELD_BYTES = std::numeric_limits<uint32_t>::max();
// The folder id no subfolder gets (the largest the folder field holds): an
// image queued with it is not spilled.
inline constexpr uint32_t NO_SPILL_FOLDER = std::numeric_limits<uint32_t>::max();

inline void PutSpillBlockHeader(char* p, const SpillBlockHeader& h) {
  spill_block::put(p + spill_block::FOLDER_AT, h.folder);
  spill_block::put(p + spill_block::CRC_AT, h.crc);
  spill_block::put(p + spill_block::SIZE_AT, h.size);
  spill_block::put(p + spill_block::COMPRESSED_SIZE_AT, h.compressedSize);
  spill_block::put(p + spill_block::MTIME_AT, h.timeKnown ? h.mtimeNs : int64_t{0});
  spill_block::put(p + spill_block::NAME_BYTES_AT, h.nameBytes);
  p[spill_block::TIME_KNOWN_AT] = h.timeKnown ? 1 : 0;
  p[spill_block::RESERVED_AT] = 0;
}

// p holds at least SPILL_BLOCK_HEADER_BYTES.
inline SpillBlockHeader GetSpillBlockHeader(const char* p) {
  SpillBlockHeader h;
  h.folder = spill_block::get<uint32_t>(p + spill_block::FOLDER_AT);
  h.crc = spill_block::get<uint32_t>(p + spill_block::CRC_AT);
  h.size = spill_block::get<uint32_t>(p + spill_block::SIZE_AT);
  h.compressedSize = spill_block::get<uint32_t>(p + spill_block::COMPRESSED_SIZE_AT);
  h.mtimeNs = spill_block::get<int64_t>(p + spill_block::MTIME_AT);
  h.nameBytes = spill_block::get<uint16_t>(p + spill_block::NAME_BYTES_AT);
  h.timeKnown = p[spill_block::TIME_KNOWN_AT] != 0;
  return h;
}

// The length of the whole block (header, name, compressed bytes).
inline uint64_t SpillBlockLength(const SpillBlockHeader& h) {
  return SPILL_BLOCK_HEADER_BYTES + uint64_t{h.nameBytes} + h.compressedSize;
}
