#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zip/entry_stream.hpp"
#include "formats/zip/zip_reader.hpp"
#include "platform/files.hpp"
#include "text/text_list.hpp"

namespace deflate_codec {
class Inflater;
}

// The central directory's entries held compactly (the names back to back,
// 24 bytes of sizes, offset and CRC-32 per entry: about 50 bytes per image
// entry instead of about 100; an entry's sizes of 4 GiB or more are held
// apart).
class ArchiveEntries {
 public:
  // What verify_run reads of an entry: its name (valid while the list lives).
  struct View {
    std::string_view name;
  };
  void Add(zip::Entry&& e);
  void reserve(size_t n);
  void clear();
  size_t size() const { return records_.size(); }
  View operator[](size_t i) const { return View{matchNames_.empty() ? name(i) : std::string_view(matchNames_[i])}; }
  // While names holds one name per entry, operator[] gives those instead of
  // the stored names: the names an archive is matched with when its stored
  // names were written another way (see ReportEntryNameCause). Get() keeps
  // the stored name; an empty list ends it.
  void SetMatchNames(std::vector<std::string> names) { matchNames_ = std::move(names); }
  // When the entries' names are exactly files, in order (the usual case: the
  // archive is its folder's walk), drops its own copy of them and reads them
  // from files from then on, which must outlive the list and not change.
  // Returns whether it did.
  bool ShareNames(const TextList& files);
  // Entry i whole, for reading it.
  zip::Entry Get(size_t i) const;

 private:
  // Sizes below LARGE; otherwise compressedSize is LARGE and
  // uncompressedSize the index of both sizes in large_.
  struct Record {
    uint64_t offset;
    uint32_t compressedSize, uncompressedSize;
    uint32_t crc;
    uint16_t flags;
  };
  static constexpr uint32_t LARGE = UINT32_MAX;
  struct LargeSizes {
    uint64_t compressedSize, uncompressedSize;
  };
  std::string_view name(size_t i) const { return shared_ != nullptr ? (*shared_)[i] : names_[i]; }
  TextList names_;
  const TextList* shared_ = nullptr;  // names read from here instead, when set
  std::vector<Record> records_;
  std::vector<LargeSizes> large_;
  std::vector<std::string> matchNames_;
};

// One result archive of the task: its central directory, read once; entries
// are then read by any number of workers, each through its own handle.
struct ArchiveIndex {
  std::string name;  // relative, "zip/1qr7.zip"
  std::string path;  // native
  bool exists = false;
  bool usable = false;  // the directory was read
  uint64_t fileSize = 0;
  std::string problem;  // why it is not usable, when it exists
  ArchiveEntries entries;
};

// Reads the directory of outputDir/name.
ArchiveIndex LoadArchive(const std::string& outputDir, const std::string& name);

// Entries whose recorded sizes are both at most this are read whole (one
// read, libdeflate's whole-buffer inflate: every image entry); larger ones
// piece by piece. Either way the data never grows past the recorded size.
inline constexpr uint64_t WHOLE_ENTRY_NBYTES = uint64_t{1} << 20;

// A file below the output folder as an entry is compared with it: read whole
// into bytes (whole = true), or still on disk behind handle, of size bytes.
struct FileSide {
  bool present = false;
  bool whole = false;
  const std::string* bytes = nullptr;
  FileHandle* handle = nullptr;
  const std::string* path = nullptr;
  uint64_t size = 0;
};

// One worker's buffers and handle for reading entries.
struct EntryWork {
  deflate_codec::Inflater* inflater = nullptr;  // for whole entries
  zip::EntryScratch stream;
  std::string record, data, chunk;
  std::string window;                      // bytes of windowOf from windowAt on (ReadEntriesAhead)
  const ArchiveIndex* windowOf = nullptr;  // none yet
  uint64_t windowAt = 0;
};

// Reads the archive bytes from entry first's local header to the end of
// entry last into w's window in one read, when they fit in
// ENTRY_WINDOW_MAX_NBYTES: CheckArchiveEntry then takes the entries that lie
// there (those between the two, in the archive's order) from the window
// instead of reading each. Nothing is reported here: an entry that cannot be
// read fails where it is checked, read on its own.
void ReadEntriesAhead(const ArchiveIndex& a, size_t first, size_t last, FileHandle& handle, EntryWork& w);
inline constexpr uint64_t ENTRY_WINDOW_MAX_NBYTES = uint64_t{256} << 10;

// What checking an entry found: damage names what is wrong with the entry
// itself (empty: sound); differs, that its data and the file differ.
struct EntryOutcome {
  std::string damage;
  bool differs = false;
};

// Reads entry i through handle (opened on first use) and checks it (local
// header, inflated data, CRC-32, sizes, descriptor), comparing its data with
// file when one is present: a file whose size is not the entry's recorded
// size differs without a byte of it being read.
EntryOutcome CheckArchiveEntry(const ArchiveIndex& a, size_t i, FileHandle& handle, const FileSide& file, EntryWork& w);
