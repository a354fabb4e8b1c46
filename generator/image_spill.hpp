#pragma once

// The image workers' archive entries, made as the images are written: each
// worker deflates an image it has just written exactly as the archiver would
// (libdeflate level ARCHIVE_LEVEL, one call) and takes its CRC-32, and the
// entry goes to a spill file (platform/spill_file.hpp) in the archive folder.
// Packaging then copies the entries instead of reading a million files back
// (generator/spill_index.hpp finds them again).
//
// Spill layout: a sequence of chunks of about SPILL_CHUNK_BYTES, appended whole
// under one lock; each chunk is a sequence of whole blocks, one per image
// (generator/spill_block.hpp). A block names its image subfolder by an id
// that AddSpillFolder gave for the subfolder's number, the number the scan
// made it by (layout/task_layout.hpp), and packaging finds the subfolder by
// its number again: no path is compared.
//
// Memory holds no record per image: only the chunk being filled (and at most
// SPILL_CHUNKS_IN_FLIGHT waiting for the file), and per image subfolder the
// span of the spill its blocks lie in. A failed write of the spill makes the
// whole spill unused (packaging reads every file back, as without it).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "generator/archive_pipeline.hpp"
#include "generator/spill_block.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace deflate_codec {
class WholeDeflate;
}

inline constexpr size_t SPILL_CHUNK_BYTES = 1024 * 1024;
inline constexpr size_t SPILL_CHUNKS_IN_FLIGHT = 4;
// Each compressor touches about 200 KB on every call (libdeflate clears its
// hash tables), and only a worker on a core deflates: beyond one compressor
// per core, plus as many again for workers preempted while holding one, a
// pool that grew with the worker count (a run on slow storage has many) would
// only hold memory. A worker first takes the compressor of the core it runs
// on, whose tables that core's cache still holds from its last call, then
// one of the spares, then any (a pool handed round between cores cost about
// 9 µs more processor time per image on fast storage).
inline constexpr size_t SPILL_COMPRESSORS_PER_CORE = 2;
// Files above this are left to the archiver; images stay far below it. A
// spilled entry is deflated in one call, as the archiver deflates a file only
// up to WHOLE_ENTRY_MAX_BYTES (a larger one streams through zlib, giving other
// bytes): a larger bound would spill entries that differ from the archiver's.
inline constexpr size_t SPILL_MAX_FILE_BYTES = WHOLE_ENTRY_MAX_BYTES;
static_assert(SPILL_MAX_FILE_BYTES <= WHOLE_ENTRY_MAX_BYTES, "a spilled entry must be one the archiver deflates whole");
// A block records the size and the compressed size in 32 bits; Deflate never
// makes more than twice its input (stored blocks add 5 bytes per 65,535).
static_assert(2 * uint64_t{SPILL_MAX_FILE_BYTES} <= SPILL_MAX_FIELD_BYTES, "sizes must fit a spill block's fields");

// One image subfolder and the part of the spill its blocks lie in.
struct SpillFolder {
  int64_t subfolder = 0;  // its number (layout/task_layout.hpp: ImageSubfolderName)
  uint64_t start = ~uint64_t{0};
  uint64_t end = 0;  // [start, end) covers every chunk holding one of its blocks
};

struct SpillChunk {
  std::string bytes;
  std::vector<uint32_t> folders;  // folder ids with a block in it, each once
};

// One compressor of the spill's pool, on a cache line of its own.
struct alignas(64) CompressorSlot {
  std::atomic<bool> busy{false};
  std::unique_ptr<deflate_codec::WholeDeflate> compressor;
};

struct ImageSpill {
  std::string path;  // for error texts
  FileHandle file;

  std::mutex mu;  // guards what follows up to writeMu
  std::condition_variable roomCv;
  SpillChunk active;
  std::vector<SpillChunk> spare;
  size_t inFlight = 0;  // full chunks being written
  std::deque<SpillFolder> folders;
  // The compressors, made when first taken: slot k < cores is core k's,
  // the rest are spares. A slot is taken by setting busy; a worker that finds
  // none free waits on compressorCv (with mu held, counted in
  // compressorWaiters).
  std::unique_ptr<CompressorSlot[]> compressors;
  size_t compressorSlots = 0;
  size_t homeSlots = 0;  // the cores' own
  std::atomic<size_t> compressorWaiters{0};
  std::condition_variable compressorCv;
  bool broken = false;  // a write failed: nothing is kept
  Error failure;

  std::mutex writeMu;  // one chunk reaches the file at a time
  uint64_t fileEnd = 0;

  ImageSpill();
  ~ImageSpill();  // closes the file, which deletes it
  ImageSpill(const ImageSpill&) = delete;
  ImageSpill& operator=(const ImageSpill&) = delete;
};

// Creates the spill file in folder. On failure the caller goes on without one.
[[nodiscard]] Error OpenImageSpill(const std::string& folder, std::unique_ptr<ImageSpill>& out);

// Producer: image subfolder number subfolder has been created; its id goes
// with every item queued for it.
uint32_t AddSpillFolder(ImageSpill& spill, int64_t subfolder);

// Worker's scratch for SpillImage.
struct SpillScratch {
  std::string compressed;
  std::string block;
};

// Worker, after the file fileName in folder folderId was written with bytes
// data (mtimeNs when timeKnown, as the file system reports it): deflates and
// spills its entry. Never fails the image and never throws: memory that runs
// out for this entry leaves the file to be read back at packaging; a failed
// spill write, or memory that runs out for a chunk, marks the spill broken.
void SpillImage(ImageSpill& spill, uint32_t folderId, std::string_view fileName, std::string_view data, bool timeKnown,
                int64_t mtimeNs, SpillScratch& scratch);

// After the last worker has stopped: writes the chunk being filled. An error
// means the spill is not to be used.
[[nodiscard]] Error FinishImageSpill(ImageSpill& spill);
