#pragma once

// Streaming ZIP writer: one forward pass, no seeking. Every entry is method 8
// (Deflate) with general-purpose flag 0x0008 (sizes and CRC-32 in a data
// descriptor that starts with its signature), plus bit 11 for names that are
// valid UTF-8 and not plain ASCII; version made by 20 (MS-DOS), version needed
// 20 (45 with ZIP64 sizes), time and date 0, no comments. Extra fields: the
// central directory's ZIP64 field where a size or offset needs it, and on
// every entry with bit 11 the Info-ZIP Unicode Path field (0x7075) in both its
// headers, after the ZIP64 field (zip_records.hpp says why). ZIP64 records
// follow the usual thresholds (0xFFFFFFFF sizes and offsets, 65,535 entries).
//
// The writer takes compressed bytes, so entries can be compressed anywhere
// (another thread, in memory, streamed from a file) and emitted in order here.
//
// Failure: the first failed call is remembered, nothing more reaches the file
// after it (what is still buffered is dropped) and every later call returns
// the same error. The caller then calls Abandon and decides what to do with
// the partial file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace zip {

// Output passes through a buffer of this size: large enough that the file sees
// few big writes even when entries are a few hundred bytes each.
inline constexpr size_t OUTPUT_BUFFER_BYTES = 256 * 1024;

// What the central directory record of one entry is made of.
struct CentralRecord {
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;
  uint32_t crc = 0;
  uint16_t nameSize = 0;
  uint16_t flags = 0;
};

// The central directory is made record by record as entries end. Once it
// outgrows CENTRAL_SPILL_BYTES it goes to a spill file beside the archive
// (platform/spill_file.hpp) and is copied behind the last entry by Finish, so
// that a million entries cost no memory per entry; where no spill file can be
// made it stays in memory.
inline constexpr size_t CENTRAL_SPILL_BYTES = size_t{1} << 20;

struct Writer {
  std::string path;             // the archive file, for error texts
  FileHandle file;              // open while the writer is
  std::string buffer;           // output not yet written to the file
  uint64_t offset = 0;          // bytes emitted so far (written + buffered)
  uint64_t entryDataStart = 0;  // offset of the current entry's compressed data
  uint64_t entries = 0;         // entries begun
  CentralRecord current;        // the entry being written, and its name
  std::string currentName;
  std::string central;  // central directory records not yet in the spill
  FileHandle centralSpill;
  std::string centralSpillPath;
  uint64_t centralSpilled = 0;  // bytes of records in the spill
  bool spillTried = false;
  bool inEntry = false;
  Error failed;         // the first failure; every later call returns it
  std::string scratch;  // AddEntry's compressed bytes, reused
};

// Creates (or empties) the archive file, permission bits 0666.
Error Create(Writer& w, const std::string& path);

// Starts an entry: writes its local header. Ends no previous entry: the
// caller ends each entry with EndEntry first. Names over 65,535 bytes are an
// error, and so are names with bit 11 over MAX_UTF8_NAME_BYTES (65,498), whose
// Unicode Path field would not fit the extra field.
Error BeginEntry(Writer& w, std::string_view name);
// Appends raw Deflate bytes of the current entry.
Error WriteCompressed(Writer& w, const void* data, size_t size);
// Ends the current entry with its data descriptor. compressedSize must equal
// the bytes given to WriteCompressed since BeginEntry.
Error EndEntry(Writer& w, uint32_t crc, uint64_t uncompressedSize, uint64_t compressedSize);

// Convenience: one whole entry from bytes in memory, deflated at level 1..9.
Error AddEntry(Writer& w, std::string_view name, const void* data, size_t size, int level);

// One whole entry whose raw Deflate bytes (and the CRC-32 and size of what
// they hold) were made elsewhere, e.g. when the file was written.
Error AddCompressedEntry(Writer& w, std::string_view name, uint32_t crc, uint64_t uncompressedSize,
                         const void* compressed, size_t compressedSize);

// Writes the central directory and end records, flushes and closes the file.
// On failure the file is closed too, holding what had reached it.
Error Finish(Writer& w);

// Closes the file without writing anything more (after a failure).
void Abandon(Writer& w);

// True when the name is well-formed UTF-8 and holds a byte outside plain
// ASCII, i.e. when its entry carries general-purpose bit 11 (UTF-8 name). A
// name that is not valid UTF-8 (raw bytes of a GBK or Latin-1 source) keeps
// its bytes without the flag: readers that trust the flag reject the whole
// archive over one such name, while without it they read the bytes in their
// own code page.
bool NeedsUtf8Flag(std::string_view name);

}  // namespace zip
