#include "generator/image_spill.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "formats/deflate/deflate.hpp"
#include "platform/spill_file.hpp"
#include "platform/threads.hpp"

namespace {

std::unique_ptr<deflate_codec::WholeDeflate> takeCompressor(ImageSpill& spill) {
  {
    std::unique_lock<std::mutex> lk(spill.mu);
    spill.compressorCv.wait(
        lk, [&] { return !spill.compressors.empty() || spill.compressorsMade < spill.compressorLimit; });
    if (!spill.compressors.empty()) {
      auto c = std::move(spill.compressors.back());
      spill.compressors.pop_back();
      return c;
    }
    ++spill.compressorsMade;
  }
  try {
    return std::make_unique<deflate_codec::WholeDeflate>(ARCHIVE_LEVEL);
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lk(spill.mu);
    --spill.compressorsMade;
    spill.compressorCv.notify_one();
    return nullptr;
  }
}

// Called with spill.mu held. Allocates nothing: compressors has room for
// compressorLimit.
void giveBackCompressor(ImageSpill& spill, std::unique_ptr<deflate_codec::WholeDeflate> c) {
  spill.compressors.push_back(std::move(c));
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
  spill->compressorLimit = SPILL_COMPRESSORS_PER_CORE * static_cast<size_t>(ProcessorCores());
  spill->compressors.reserve(spill->compressorLimit);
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

// Gives the compressor back and appends the block to the chunk being filled;
// a full chunk goes to the file first. May throw std::bad_alloc (a chunk's
// memory); the compressor is given back first in any case.
void appendBlock(ImageSpill& spill, std::unique_ptr<deflate_codec::WholeDeflate> c, uint32_t folderId,
                 const std::string& block) {
  SpillChunk full;
  bool haveFull = false;
  {
    std::unique_lock<std::mutex> lk(spill.mu);
    giveBackCompressor(spill, std::move(c));  // given back with the same lock as the block goes in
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
  std::unique_ptr<deflate_codec::WholeDeflate> c = takeCompressor(spill);
  if (c == nullptr) return;
  if (!makeBlock(*c, folderId, fileName, data, timeKnown, mtimeNs, scratch)) {
    std::lock_guard<std::mutex> lk(spill.mu);
    giveBackCompressor(spill, std::move(c));
    return;
  }
  try {
    appendBlock(spill, std::move(c), folderId, scratch.block);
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
    spill.compressorsMade -= spill.compressors.size();
    spill.compressors.clear();
  }
  if (!last.bytes.empty()) writeChunk(spill, last);
  std::lock_guard<std::mutex> lk(spill.mu);
  return spill.failure;
}
