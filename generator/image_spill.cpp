#include "generator/image_spill.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "formats/deflate/deflate.hpp"
#include "platform/spill_file.hpp"
#include "platform/threads.hpp"

namespace {

// Takes slot i when it is free; makes its compressor the first time.
// False when the slot is busy or memory for its compressor ran out.
bool tryTakeSlot(ImageSpill& spill, size_t i, bool& outOfMemory) {
  CompressorSlot& slot = spill.compressors[i];
  if (slot.busy.load(std::memory_order_seq_cst) || slot.busy.exchange(true, std::memory_order_seq_cst)) return false;
  if (slot.compressor == nullptr) {
    try {
      slot.compressor = std::make_unique<deflate_codec::WholeDeflate>(ARCHIVE_LEVEL);
    } catch (const std::bad_alloc&) {
      slot.busy.store(false, std::memory_order_seq_cst);
      outOfMemory = true;
      return false;
    }
  }
  return true;
}

// One free slot, tried in the order: this core's own, the spares, the other
// cores'. SIZE_MAX when none is free or memory ran out.
size_t tryTakeAny(ImageSpill& spill, bool& outOfMemory) {
  const int cpu = CurrentProcessor();
  const size_t home = cpu >= 0 ? static_cast<size_t>(cpu) % spill.homeSlots : 0;
  if (tryTakeSlot(spill, home, outOfMemory)) return home;
  for (size_t i = spill.homeSlots; i < spill.compressorSlots && !outOfMemory; ++i)
    if (tryTakeSlot(spill, i, outOfMemory)) return i;
  for (size_t i = 0; i < spill.homeSlots && !outOfMemory; ++i)
    if (i != home && tryTakeSlot(spill, i, outOfMemory)) return i;
  return SIZE_MAX;
}

// A slot whose compressor is the caller's until giveBackCompressor, or
// SIZE_MAX when memory for a compressor ran out. Waits while every slot is
// busy.
size_t takeCompressor(ImageSpill& spill) {
  bool outOfMemory = false;
  size_t i = tryTakeAny(spill, outOfMemory);
  if (i != SIZE_MAX || outOfMemory) return i;
  std::unique_lock<std::mutex> lk(spill.mu);
  spill.compressorWaiters.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    i = tryTakeAny(spill, outOfMemory);
    if (i != SIZE_MAX || outOfMemory) break;
    spill.compressorCv.wait(lk);  // a slot given back notifies under mu
  }
  spill.compressorWaiters.fetch_sub(1, std::memory_order_seq_cst);
  return i;
}

// Frees the slot. A worker about to wait counts itself in compressorWaiters
// and then scans the slots, with mu held from the scan to its wait; every
// access here and in the scan is sequentially consistent, so either the scan
// sees this slot free or this sees the waiter, and taking mu before the
// notification means it cannot slip between the waiter's scan and its wait.
void giveBackCompressor(ImageSpill& spill, size_t i) {
  spill.compressors[i].busy.store(false, std::memory_order_seq_cst);
  if (spill.compressorWaiters.load(std::memory_order_seq_cst) == 0) return;
  std::lock_guard<std::mutex> lk(spill.mu);
  spill.compressorCv.notify_one();
}

// Called with spill.mu held: nothing of the spill is kept.
void markBroken(ImageSpill& spill, Error e) {
  if (!spill.broken) spill.failure = std::move(e);
  spill.broken = true;
  spill.roomCv.notify_all();
}

// Writes a full chunk at the end of the file and notes its place in the spans
// of the folders it holds. Called without spill.mu held.
void writeChunk(ImageSpill& spill, SpillChunk& chunk) {
  uint64_t at = 0;
  Error e;
  {
    std::lock_guard<std::mutex> wl(spill.writeMu);
    at = spill.fileEnd;
    e = WriteAll(spill.file, chunk.bytes.data(), chunk.bytes.size(), spill.path);
    if (!e) spill.fileEnd += chunk.bytes.size();
  }
  std::lock_guard<std::mutex> lk(spill.mu);
  if (e) {
    markBroken(spill, std::move(e));
  } else {
    for (uint32_t id : chunk.folders) {
      SpillFolder& f = spill.folders[id];
      f.start = std::min(f.start, at);
      f.end = std::max(f.end, at + chunk.bytes.size());
    }
  }
}

}  // namespace

ImageSpill::ImageSpill() = default;

ImageSpill::~ImageSpill() { (void)Close(file, path); }

Error OpenImageSpill(const std::string& folder, std::unique_ptr<ImageSpill>& out) {
  auto spill = std::make_unique<ImageSpill>();
  if (Error e = CreateSpillFile(folder, spill->file, spill->path)) return e;
  spill->active.bytes.reserve(SPILL_CHUNK_BYTES);
  spill->homeSlots = static_cast<size_t>(ProcessorCores());
  spill->compressorSlots = SPILL_COMPRESSORS_PER_CORE * spill->homeSlots;
  spill->compressors = std::make_unique<CompressorSlot[]>(spill->compressorSlots);
  out = std::move(spill);
  return {};
}

uint32_t AddSpillFolder(ImageSpill& spill, int64_t subfolder) {
  std::lock_guard<std::mutex> lk(spill.mu);
  if (spill.folders.size() >= NO_SPILL_FOLDER) return NO_SPILL_FOLDER;
  spill.folders.push_back(SpillFolder{subfolder});
  return static_cast<uint32_t>(spill.folders.size() - 1);
}

namespace {

// Deflates data and builds its block in scratch.block. False when memory ran
// out (the compressor's own, or the scratch's).
bool makeBlock(deflate_codec::WholeDeflate& c, uint32_t folderId, std::string_view fileName, std::string_view data,
               bool timeKnown, int64_t mtimeNs, SpillScratch& scratch) {
  std::string& block = scratch.block;
  std::string& compressed = scratch.compressed;
  try {
    if (!c.Compress(data.data(), data.size(), compressed)) return false;
    block.resize(SPILL_BLOCK_HEADER_BYTES + fileName.size() + compressed.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  const uint32_t crc = deflate_codec::Crc32(0, data.data(), data.size());
  char* p = block.data();
  SpillBlockHeader h;
  h.folder = folderId;
  h.crc = crc;
  h.size = static_cast<uint32_t>(data.size());
  h.compressedSize = static_cast<uint32_t>(compressed.size());
  h.mtimeNs = mtimeNs;
  h.timeKnown = timeKnown;
  h.nameBytes = static_cast<uint16_t>(fileName.size());
  PutSpillBlockHeader(p, h);
  std::memcpy(p + SPILL_BLOCK_HEADER_BYTES, fileName.data(), fileName.size());
  std::memcpy(p + SPILL_BLOCK_HEADER_BYTES + fileName.size(), compressed.data(), compressed.size());
  return true;
}

// Appends the block to the chunk being filled; a full chunk goes to the file
// first. May throw std::bad_alloc (a chunk's memory).
void appendBlock(ImageSpill& spill, uint32_t folderId, const std::string& block) {
  SpillChunk full;
  bool haveFull = false;
  {
    std::unique_lock<std::mutex> lk(spill.mu);
    if (spill.broken) return;
    if (!spill.active.bytes.empty() && spill.active.bytes.size() + block.size() > SPILL_CHUNK_BYTES) {
      // The chunk is full: it goes to the file outside the lock, while the
      // other workers fill the next one. Few chunks wait at a time.
      spill.roomCv.wait(lk, [&] { return spill.inFlight < SPILL_CHUNKS_IN_FLIGHT || spill.broken; });
      if (spill.broken) return;
      full = std::move(spill.active);
      haveFull = true;
      ++spill.inFlight;
      if (!spill.spare.empty()) {
        spill.active = std::move(spill.spare.back());
        spill.spare.pop_back();
      } else {
        spill.active = SpillChunk();
        spill.active.bytes.reserve(SPILL_CHUNK_BYTES);
      }
    }
    spill.active.bytes.append(block);
    std::vector<uint32_t>& ids = spill.active.folders;
    if (std::find(ids.begin(), ids.end(), folderId) == ids.end()) ids.push_back(folderId);
  }
  if (!haveFull) return;
  writeChunk(spill, full);
  full.bytes.clear();
  full.folders.clear();
  {
    std::lock_guard<std::mutex> lk(spill.mu);
    --spill.inFlight;
    spill.spare.push_back(std::move(full));
  }
  spill.roomCv.notify_all();
}

}  // namespace

void SpillImage(ImageSpill& spill, uint32_t folderId, std::string_view fileName, std::string_view data, bool timeKnown,
                int64_t mtimeNs, SpillScratch& scratch) {
  if (folderId == NO_SPILL_FOLDER || data.size() > SPILL_MAX_FILE_BYTES || fileName.size() > SPILL_MAX_NAME_BYTES)
    return;
  // Memory that runs out is what a failed write of the spill is: no memory
  // for this image's entry, and the archiver reads this file back; none for
  // a chunk, whose state may be half changed, and nothing of the spill is
  // used (every image read back). Neither ever fails the image.
  const size_t slot = takeCompressor(spill);
  if (slot == SIZE_MAX) return;
  const bool made =
      makeBlock(*spill.compressors[slot].compressor, folderId, fileName, data, timeKnown, mtimeNs, scratch);
  giveBackCompressor(spill, slot);
  if (!made) return;
  try {
    appendBlock(spill, folderId, scratch.block);
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lk(spill.mu);
    markBroken(spill, Error("spill " + spill.path + ": out of memory"));
  }
}

Error FinishImageSpill(ImageSpill& spill) {
  SpillChunk last;
  {
    std::lock_guard<std::mutex> lk(spill.mu);
    last = std::move(spill.active);
    spill.active = SpillChunk();
    spill.spare.clear();
    for (size_t i = 0; i < spill.compressorSlots; ++i) spill.compressors[i].compressor.reset();
  }
  if (!last.bytes.empty()) writeChunk(spill, last);
  std::lock_guard<std::mutex> lk(spill.mu);
  return spill.failure;
}
