#include "generator/spill_index.hpp"

#include <algorithm>
#include <cstring>

#include "generator/image_spill.hpp"
#include "platform/files.hpp"

namespace {

// Pieces in which a folder's part of the spill is read when it is too large
// to keep.
constexpr size_t PIECE_BYTES = 4 * 1024 * 1024;

uint32_t get32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

uint64_t get64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// FNV-1a, 64 bits: names within one folder only need to spread.
uint64_t nameHash(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

size_t nameLength(const char* block) {
  return static_cast<unsigned char>(block[24]) | (size_t{static_cast<unsigned char>(block[25])} << 8);
}

// Length of the whole block at p (with at least a header's bytes), or 0 when
// the header does not fit in `avail` bytes.
size_t blockLength(const char* p, size_t avail) {
  if (avail < SPILL_BLOCK_HEADER_BYTES) return 0;
  return SPILL_BLOCK_HEADER_BYTES + nameLength(p) + get32(p + 12);
}

// Notes the blocks of folder id among the whole blocks of bytes (spill
// offset base); returns how many bytes were whole blocks.
size_t indexBlocks(SpillIndex& idx, uint32_t id, const char* bytes, size_t n, uint64_t base) {
  size_t at = 0;
  for (;;) {
    const size_t len = blockLength(bytes + at, n - at);
    if (len == 0 || len > n - at) return at;
    const char* b = bytes + at;
    if (get32(b) == id) {
      const std::string_view name(b + SPILL_BLOCK_HEADER_BYTES, nameLength(b));
      idx.refs.push_back(SpillIndex::Ref{nameHash(name), base + at, static_cast<uint32_t>(len)});
    }
    at += len;
  }
}

void giveUp(SpillIndex& idx) {
  idx.spill = nullptr;
  idx.refs.clear();
  std::string().swap(idx.window);
}

bool loadFolder(SpillIndex& idx, std::string_view folderPath) {
  idx.folderPath.assign(folderPath);
  idx.folderLoaded = true;
  idx.refs.clear();
  idx.window.clear();
  auto it = idx.folderIds.find(idx.folderPath);
  if (it == idx.folderIds.end()) return true;
  const uint32_t id = it->second;
  const SpillFolder& f = idx.spill->folders[id];
  if (f.start >= f.end) return true;
  const uint64_t span = f.end - f.start;
  if (span <= SPILL_WINDOW_MAX_BYTES) {
    idx.windowStart = f.start;
    idx.window.resize(span);
    if (ReadAt(idx.spill->file, f.start, idx.window.data(), span, idx.spill->path)) return false;
    if (indexBlocks(idx, id, idx.window.data(), span, f.start) != span) return false;
  } else {
    std::string piece;
    uint64_t at = f.start;
    size_t kept = 0;  // a block cut by the piece's end, carried over
    while (at < f.end) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(PIECE_BYTES, f.end - at));
      piece.resize(kept + n);
      if (ReadAt(idx.spill->file, at, piece.data() + kept, n, idx.spill->path)) return false;
      const uint64_t base = at - kept;
      const size_t used = indexBlocks(idx, id, piece.data(), piece.size(), base);
      kept = piece.size() - used;
      piece.erase(0, used);
      at += n;
    }
    if (kept != 0) return false;
  }
  // Sorted by name hash; for one name, the later block last.
  std::sort(idx.refs.begin(), idx.refs.end(), [](const SpillIndex::Ref& a, const SpillIndex::Ref& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.offset < b.offset;
  });
  return true;
}

}  // namespace

void InitSpillIndex(SpillIndex& idx, ImageSpill* spill) {
  idx = SpillIndex();
  idx.spill = spill;
  if (spill == nullptr) return;
  for (size_t i = 0; i < spill->folders.size(); ++i) idx.folderIds.emplace(spill->folders[i].path, i);
}

bool FindSpilledEntry(SpillIndex& idx, std::string_view folderPath, std::string_view name, SpilledEntry& out) {
  if (idx.spill == nullptr) return false;
  if (!idx.folderLoaded || folderPath != idx.folderPath) {
    if (!loadFolder(idx, folderPath)) {
      giveUp(idx);
      return false;
    }
  }
  const uint64_t h = nameHash(name);
  auto range = std::equal_range(idx.refs.begin(), idx.refs.end(), SpillIndex::Ref{h, 0, 0},
                                [](const SpillIndex::Ref& a, const SpillIndex::Ref& b) { return a.hash < b.hash; });
  // The last block of that name wins: a name written twice holds the later
  // bytes (its size and time are checked by the caller anyway).
  for (auto it = range.second; it != range.first;) {
    --it;
    const char* b = nullptr;
    if (!idx.window.empty()) {
      b = idx.window.data() + (it->offset - idx.windowStart);
    } else {
      idx.single.resize(it->length);
      if (ReadAt(idx.spill->file, it->offset, idx.single.data(), it->length, idx.spill->path)) {
        giveUp(idx);
        return false;
      }
      b = idx.single.data();
    }
    const size_t nameLen = nameLength(b);
    if (std::string_view(b + SPILL_BLOCK_HEADER_BYTES, nameLen) != name) continue;
    out.crc = get32(b + 4);
    out.size = get32(b + 8);
    out.timeKnown = b[26] != 0;
    out.mtimeNs = static_cast<int64_t>(get64(b + 16));
    out.compressed = std::string_view(b + SPILL_BLOCK_HEADER_BYTES + nameLen, get32(b + 12));
    return true;
  }
  return false;
}
