#pragma once

// Packaging's side of the image spill (generator/image_spill.hpp): finds the
// entry a worker made for a file, one image subfolder at a time, by the
// subfolder's number. Entering a
// folder reads the part of the spill its blocks lie in (kept in memory up to
// SPILL_WINDOW_MAX_BYTES; a larger part is indexed and each entry read on
// its own) and sorts the folder's blocks by a hash of their names.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct ImageSpill;

inline constexpr uint64_t SPILL_WINDOW_MAX_BYTES = 64 * 1024 * 1024;

// A spilled entry as packaging needs it; compressed points into the index
// and stays valid until the next FindSpilledEntry.
struct SpilledEntry {
  uint32_t crc = 0;
  uint64_t size = 0;
  bool timeKnown = false;
  int64_t mtimeNs = 0;
  std::string_view compressed;
};

struct SpillIndex {
  struct Ref {
    uint64_t hash = 0;
    uint64_t offset = 0;  // of the block in the spill
    uint32_t length = 0;  // of the whole block
  };
  ImageSpill* spill = nullptr;                      // null: nothing to find
  std::unordered_map<int64_t, uint32_t> folderIds;  // subfolder number to its id
  int64_t loadedSubfolder = 0;                      // the subfolder whose blocks refs holds (0: none)
  uint64_t windowStart = 0;
  std::string window;  // [windowStart, windowStart + size) of the spill, when it is kept
  std::vector<Ref> refs;
  std::string single;  // a block read on its own
};

// Prepares the index of a finished spill (null: none).
void InitSpillIndex(SpillIndex& idx, ImageSpill* spill);

// The entry of the file called name in image subfolder number subfolder
// (layout/task_layout.hpp), as a worker spilled it; false when there is none
// (or the spill cannot be read: it is then given up and every later file is
// read from disk).
bool FindSpilledEntry(SpillIndex& idx, int64_t subfolder, std::string_view name, SpilledEntry& out);
