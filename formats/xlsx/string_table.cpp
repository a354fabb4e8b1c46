#include "formats/xlsx/string_table.hpp"

#include <cassert>
#include <cstring>

namespace xlsx {

namespace {

// Starting size of the hash table; it doubles whenever it would become more
// than half full, which keeps probe runs short.
constexpr size_t FIRST_SLOT_COUNT = 1024;

uint64_t load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The finaliser of MurmurHash3: every input bit affects every output bit.
uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

void insertSlot(std::vector<StringTable::Slot>& slots, uint32_t hash, uint32_t numberPlusOne) {
  size_t mask = slots.size() - 1;
  size_t i = hash & mask;
  while (slots[i].numberPlusOne != 0) i = (i + 1) & mask;
  slots[i] = {hash, numberPlusOne};
}

void grow(StringTable& table) {
  std::vector<StringTable::Slot> bigger(table.slots.empty() ? FIRST_SLOT_COUNT : table.slots.size() * 2);
  for (const StringTable::Slot& s : table.slots) {
    if (s.numberPlusOne != 0) insertSlot(bigger, s.hash, s.numberPlusOne);
  }
  table.slots.swap(bigger);
}

}  // namespace

uint64_t HashText(std::string_view text) {
  // Eight bytes at a time, each word folded in with a multiply; the length
  // goes in first so that texts differing only in trailing zero bytes differ.
  constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
  uint64_t h = text.size() * K;
  const char* p = text.data();
  size_t n = text.size();
  while (n >= 8) {
    h = (h ^ load64(p)) * K;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    h = (h ^ tail) * K;
  }
  return mix(h);
}

uint32_t Intern(StringTable& table, std::string_view text) {
  if ((table.ends.size() + 1) * 2 > table.slots.size()) grow(table);
  auto hash = static_cast<uint32_t>(HashText(text));
  size_t mask = table.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    StringTable::Slot& s = table.slots[i];
    if (s.numberPlusOne == 0) {
      assert(table.ends.size() < UINT32_MAX);
      table.bytes.append(text);
      table.ends.push_back(table.bytes.size());
      s = {hash, static_cast<uint32_t>(table.ends.size())};
      return s.numberPlusOne - 1;
    }
    if (s.hash == hash && StringAt(table, s.numberPlusOne - 1) == text) return s.numberPlusOne - 1;
  }
}

}  // namespace xlsx
