#pragma once

// Finds a name's position in a TextList (the files of a folder listing):
// an open-addressing table of 8 bytes per slot, kept at most half full, so
// about 16 bytes per name beside the list (a node-based map of string_views
// takes about 56).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/text_list.hpp"

class NameIndex {
 public:
  // Indexes every name of names (at most 2^32 - 2 of them); the list must
  // outlive the index and not change. A repeated name is found at its first
  // position.
  explicit NameIndex(const TextList& names);

  // The position of name in the list, or -1.
  int64_t Find(std::string_view name) const;

 private:
  const TextList& names_;
  std::vector<uint64_t> slots_;  // (hash >> 32) << 32 | (position + 1); 0 is free
  size_t mask_ = 0;
};
