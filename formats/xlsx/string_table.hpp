#pragma once

// The distinct texts of a workbook in the order of their first appearance,
// held compactly: one byte arena, the end offset of each text, and an
// open-addressing hash table of text numbers for finding duplicates.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

struct StringTable {
  // One slot of the hash table: the low 32 bits of the text's hash and its
  // number plus one (0 marks a free slot).
  struct Slot {
    uint32_t hash = 0;
    uint32_t numberPlusOne = 0;
  };

  std::string bytes;           // every distinct text, back to back
  std::vector<uint64_t> ends;  // ends[i]: offset in bytes just past text i
  std::vector<Slot> slots;     // size a power of two, at most half full
};

// Returns the number (0-based, in order of first appearance) of text,
// adding it when it is new. Precondition: fewer than UINT32_MAX texts so far.
uint32_t Intern(StringTable& table, std::string_view text);

// Number of distinct texts.
inline size_t StringCount(const StringTable& table) { return table.ends.size(); }

// Text number i (i < StringCount(table)).
inline std::string_view StringAt(const StringTable& table, size_t i) {
  size_t begin = i == 0 ? 0 : static_cast<size_t>(table.ends[i - 1]);
  size_t end = static_cast<size_t>(table.ends[i]);
  return std::string_view(table.bytes.data() + begin, end - begin);
}

// 64-bit hash of a text (well mixed in every bit).
uint64_t HashText(std::string_view text);

}  // namespace xlsx
