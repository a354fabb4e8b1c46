#include "verifier/name_index.hpp"

#include <algorithm>
#include <functional>

namespace {

uint64_t hashOf(std::string_view s) {
  // libstdc++'s hash of a string_view is well mixed in every bit; spreading
  // it once more makes the slot (low bits) and the tag (high bits) apart.
  uint64_t h = std::hash<std::string_view>{}(s);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// A slot of Slot's width: the tag in the bits above POSITION_BITS (the
// hash's top bits), position + 1 below them.
template <typename Slot, int POSITION_BITS>
struct Slots {
  static constexpr Slot POSITION_MASK = (Slot{1} << POSITION_BITS) - 1;
  static Slot tagOf(uint64_t h) {
    return static_cast<Slot>(h >> (64 - (8 * sizeof(Slot) - POSITION_BITS))) << POSITION_BITS;
  }

  static void build(const TextList& names, std::vector<Slot>& slots, size_t mask) {
    for (size_t i = 0; i < names.size(); ++i) {
      const uint64_t h = hashOf(names[i]);
      const Slot tag = tagOf(h);
      for (size_t k = h & mask;; k = (k + 1) & mask) {
        const Slot s = slots[k];
        if (s == 0) {
          slots[k] = tag | static_cast<Slot>(i + 1);
          break;
        }
        if ((s & ~POSITION_MASK) == tag && names[(s & POSITION_MASK) - 1] == names[i])
          break;  // repeated: the first stays
      }
    }
  }

  static int64_t find(const TextList& names, const std::vector<Slot>& slots, size_t mask, std::string_view name) {
    const uint64_t h = hashOf(name);
    const Slot tag = tagOf(h);
    for (size_t k = h & mask;; k = (k + 1) & mask) {
      const Slot s = slots[k];
      if (s == 0) return -1;
      const size_t at = static_cast<size_t>(s & POSITION_MASK) - 1;
      if ((s & ~POSITION_MASK) == tag && names[at] == name) return static_cast<int64_t>(at);
    }
  }
};

using SmallSlots = Slots<uint32_t, 24>;
using LargeSlots = Slots<uint64_t, 32>;

}  // namespace

NameIndex::NameIndex(const TextList& names, size_t smallSlotNames) : names_(names) {
  size_t n = 16;
  while (n < 2 * names.size()) n *= 2;
  mask_ = n - 1;
  if (names.size() < std::min(smallSlotNames, SMALL_SLOT_NAMES)) {
    small_.assign(n, 0);
    SmallSlots::build(names, small_, mask_);
  } else {
    large_.assign(n, 0);
    LargeSlots::build(names, large_, mask_);
  }
}

int64_t NameIndex::Find(std::string_view name) const {
  return small_.empty() ? LargeSlots::find(names_, large_, mask_, name) : SmallSlots::find(names_, small_, mask_, name);
}
