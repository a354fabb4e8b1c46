#include "verifier/name_index.hpp"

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

}  // namespace

NameIndex::NameIndex(const TextList& names) : names_(names) {
  size_t n = 16;
  while (n < 2 * names.size()) n *= 2;
  slots_.assign(n, 0);
  mask_ = n - 1;
  for (size_t i = 0; i < names.size(); ++i) {
    const uint64_t h = hashOf(names[i]);
    const uint64_t tag = h >> 32 << 32;
    for (size_t k = h & mask_;; k = (k + 1) & mask_) {
      const uint64_t s = slots_[k];
      if (s == 0) {
        slots_[k] = tag | (i + 1);
        break;
      }
      if ((s >> 32 << 32) == tag && names_[(s & 0xFFFFFFFFu) - 1] == names[i]) break;  // repeated: the first stays
    }
  }
}

int64_t NameIndex::Find(std::string_view name) const {
  const uint64_t h = hashOf(name);
  const uint64_t tag = h >> 32 << 32;
  for (size_t k = h & mask_;; k = (k + 1) & mask_) {
    const uint64_t s = slots_[k];
    if (s == 0) return -1;
    const size_t at = static_cast<size_t>(s & 0xFFFFFFFFu) - 1;
    if ((s >> 32 << 32) == tag && names_[at] == name) return static_cast<int64_t>(at);
  }
}
