#pragma once

// Writes archive entries into a zip::Writer in the order they are added, on
// the calling thread: a file read from disk is read and compressed one after
// another (the workbooks, and the few files of the image folder whose entries
// the image workers did not spill: see generator/image_spill.hpp), an entry
// already compressed is copied.
//
// Each file is deflated as a stream of its own (level ARCHIVE_LEVEL): one of
// at most WHOLE_ENTRY_MAX_BYTES in one call by libdeflate, a larger one
// streamed through zlib in chunks. The choice rests on the number of bytes
// the file holds when it is read, so an entry's bytes do not depend on the
// size the walk saw, nor on whether the image workers made it.
//
// A read that stops short ends a file only when it reaches the size the walk
// saw for a regular file (sparing the read that would only see the end);
// anything else (a FIFO, a link, a slow share, a file that grew) is read
// until a read returns nothing, so no entry is ever cut short.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace zip {
struct Writer;
}
namespace deflate_codec {
class RawDeflate;
class WholeDeflate;
}  // namespace deflate_codec

inline constexpr int ARCHIVE_LEVEL = 5;

// Entries up to this size are read whole and deflated in one call, with no
// per-stream setup (most entries are images of a few hundred bytes); larger
// ones stream through zlib in chunks of this size.
inline constexpr uint64_t WHOLE_ENTRY_MAX_BYTES = 1024 * 1024;

class EntryPipeline {
 public:
  // w must stay open and unused by others while the pipeline lives.
  explicit EntryPipeline(zip::Writer& w);
  ~EntryPipeline();
  EntryPipeline(const EntryPipeline&) = delete;
  EntryPipeline& operator=(const EntryPipeline&) = delete;

  // Reads the file at path (links followed), compresses it and writes it as
  // the entry name. sizeKnown/size: what the walk saw; regularFile: the walk
  // saw a regular file (not a link or anything else). Returns the first error
  // met (open, read, write); after an error the pipeline takes nothing more.
  Error Add(std::string_view path, std::string_view name, bool sizeKnown, uint64_t size, bool regularFile);

  // Writes an entry whose compressed bytes are ready (made when the file was
  // written).
  Error AddCompressed(std::string_view name, uint32_t crc, uint64_t size, std::string_view compressed);

  // The walk has come to the folder at path: files added from now on whose
  // parent it is are opened through the folder's handle (one name to look up
  // per open instead of the whole path). Calling it is optional.
  void EnterFolder(const std::string& path);

 private:
  Error addFile(FileHandle& f, const std::string& path, std::string_view name, bool sizeKnown, uint64_t size);
  Error streamRest(FileHandle& f, const std::string& path, std::string_view name, size_t held);
  void closeFolder();

  zip::Writer& w_;
  Error failed_;
  std::string folderPath_;  // the folder the walk is in, when open
  FolderHandle folder_;
  bool folderOpen_ = false;
  std::string path_;  // scratch: the path of the file being added
  std::string in_;    // read buffer: WHOLE_ENTRY_MAX_BYTES and one byte more
  std::string out_;   // compressed bytes
  std::unique_ptr<deflate_codec::WholeDeflate> whole_;
  std::unique_ptr<deflate_codec::RawDeflate> stream_;
};
