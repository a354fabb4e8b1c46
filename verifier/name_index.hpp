#pragma once

// Finds a name's position in a TextList (the files of a folder listing):
// an open-addressing table kept at most half full, each slot a part of the
// name's hash (a tag that spares most comparisons of names) and the
// position. A slot takes 4 bytes (8 bits of tag, 24 of position) for lists
// of fewer than SMALL_SLOT_NAMES names, 8 (32 and 32) for longer ones: about
// 8 bytes per name beside the list for a million (a node-based map of
// string_views takes about 56).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/text_list.hpp"

class NameIndex {
 public:
  // Lists shorter than this take 4-byte slots.
  static constexpr size_t SMALL_SLOT_NAMES = (size_t{1} << 24) - 1;

  // Indexes every name of names (at most 2^32 - 2 of them); the list must
  // outlive the index and not change. A repeated name is found at its first
  // position. smallSlotNames (at most SMALL_SLOT_NAMES): lists shorter than
  // it take 4-byte slots (a lower one lets the tests try both).
  explicit NameIndex(const TextList& names, size_t smallSlotNames = SMALL_SLOT_NAMES);

  // The position of name in the list, or -1.
  int64_t Find(std::string_view name) const;

 private:
  const TextList& names_;
  // One of the two is used: (tag << bits of position) | (position + 1); 0 is free.
  std::vector<uint32_t> small_;
  std::vector<uint64_t> large_;
  size_t mask_ = 0;
};
