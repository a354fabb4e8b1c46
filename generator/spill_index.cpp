#include "generator/spill_index.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "generator/image_spill.hpp"
#include "generator/spill_block.hpp"
#include "platform/files.hpp"

namespace {

// Pieces in which a folder's part of the spill is read when it is too large
// to keep.
constexpr size_t PIECE_BYTES = 4 * 1024 * 1024;

// FNV-1a, 64 bits: names within one folder only need to spread.
uint64_t nameHash(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The longest block: its length fits a Ref's.
static_assert(SPILL_BLOCK_HEADER_BYTES + SPILL_MAX_NAME_BYTES + 2 * SPILL_MAX_FILE_BYTES <=
                  std::numeric_limits<uint32_t>::max(),
              "a block's length must fit SpillIndex::Ref::length");
// Reading a part too large to keep must hold less than keeping it.
static_assert(PIECE_BYTES < SPILL_WINDOW_MAX_BYTES);

// Notes the blocks of folder id among the whole blocks of bytes (spill
// offset base); returns how many bytes were whole blocks.
size_t indexBlocks(SpillIndex& idx, uint32_t id, const char* bytes, size_t n, uint64_t base) {
  size_t at = 0;
  while (n - at >= SPILL_BLOCK_HEADER_BYTES) {
    const char* b = bytes + at;
    const SpillBlockHeader h = GetSpillBlockHeader(b);
    const uint64_t len = SpillBlockLength(h);
    if (len > n - at) break;
    if (h.folder == id) {
      const std::string_view name(b + SPILL_BLOCK_HEADER_BYTES, h.nameBytes);
      idx.refs.push_back(SpillIndex::Ref{nameHash(name), base + at, static_cast<uint32_t>(len)});
    }
    at += static_cast<size_t>(len);
  }
  return at;
}

void giveUp(SpillIndex& idx) {
  idx.spill = nullptr;
  idx.refs.clear();
  std::string().swap(idx.window);
}

bool loadFolder(SpillIndex& idx, int64_t subfolder) {
  idx.loadedSubfolder = subfolder;
  idx.refs.clear();
  idx.window.clear();
  auto it = idx.folderIds.find(subfolder);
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
  for (size_t i = 0; i < spill->folders.size(); ++i) {
    idx.folderIds.emplace(spill->folders[i].subfolder, static_cast<uint32_t>(i));
  }
}

bool FindSpilledEntry(SpillIndex& idx, int64_t subfolder, std::string_view name, SpilledEntry& out) {
  if (idx.spill == nullptr) return false;
  if (subfolder != idx.loadedSubfolder) {
    if (!loadFolder(idx, subfolder)) {
      giveUp(idx);
      return false;
    }
  }
  const uint64_t hash = nameHash(name);
  auto range = std::equal_range(idx.refs.begin(), idx.refs.end(), SpillIndex::Ref{hash, 0, 0},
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
    const SpillBlockHeader h = GetSpillBlockHeader(b);
    if (std::string_view(b + SPILL_BLOCK_HEADER_BYTES, h.nameBytes) != name) continue;
    out.crc = h.crc;
    out.size = h.size;
    out.timeKnown = h.timeKnown;
    out.mtimeNs = h.mtimeNs;
    out.compressed = std::string_view(b + SPILL_BLOCK_HEADER_BYTES + h.nameBytes, h.compressedSize);
    return true;
  }
  return false;
}
