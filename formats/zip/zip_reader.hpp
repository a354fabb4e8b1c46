#pragma once

// Reader of the archives that zip::Writer writes, strict about their layout:
// the end records (ZIP64 end record and locator where the counts, sizes or
// offsets call for them, and only then), a central directory of Deflate
// entries with data descriptors (flags 0x0008, with bit 11 exactly on names
// that are valid UTF-8 beyond ASCII), made by 20, version needed 20 or 45,
// time and date 0, no comments or attributes, a ZIP64 field exactly when a
// size or offset needs one, and the Unicode Path field (after it) exactly on
// the names with bit 11, in both headers, its CRC-32 that of the name and its
// name the header's; entries that follow
// each other from offset 0 without gaps up to the central directory. Each
// entry's local header, data and data descriptor are then checked on their
// own, and its data inflated and checked against its CRC-32 and sizes.
// Nothing is trusted before it is checked: no input makes the reader read
// out of bounds, allocate without bound or loop without end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace deflate_codec {
class Inflater;
}

namespace zip {

struct Entry {
  std::string name;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t offset = 0;  // of the local header
  uint32_t crc = 0;
  uint16_t flags = 0;
};

// Bytes the entry takes from its local header to the end of its data
// descriptor.
uint64_t EntrySpan(const Entry& e);

// Reads nbytes bytes at offset into out (cleared first), or fails.
using ReadAtFn = std::function<Error(uint64_t offset, size_t nbytes, std::string& out)>;

// Reads the end records and the central directory of an archive of
// file_nbytes bytes.
Error ReadDirectory(uint64_t file_nbytes, const ReadAtFn& readAt, std::vector<Entry>& entries);

// The same, handing each entry to onEntry as it is read, after onCount with
// the number the end records promise (checked against the directory's size
// first); the directory is read in windows of about 1 MiB, never whole.
Error ReadDirectory(uint64_t file_nbytes, const ReadAtFn& readAt, const std::function<void(uint64_t count)>& onCount,
                    const std::function<void(Entry&& e)>& onEntry);

// Bytes of e's local header (before its data) and of its data descriptor
// (after its data).
uint64_t LocalHeaderNbytes(const Entry& e);
uint64_t DescriptorNbytes(const Entry& e);

// Checks e's local header (LocalHeaderNbytes(e) bytes at record) and its data
// descriptor (DescriptorNbytes(e) bytes at descriptor) against e.
Error CheckLocalHeader(const Entry& e, const uint8_t* record, size_t nbytes);
Error CheckDescriptor(const Entry& e, const uint8_t* descriptor, size_t nbytes);

// Checks the EntrySpan(e) bytes at record (from e.offset on) against e: the
// local header, the data and the descriptor; data receives the inflated
// bytes.
Error ReadEntry(const Entry& e, const uint8_t* record, size_t nbytes, deflate_codec::Inflater& inflater,
                std::string& data);

// A whole archive held in memory: its directory and every entry's data, in
// order.
struct Member {
  std::string name;
  uint16_t flags = 0;
  std::string data;
};
Error ReadArchive(std::string_view file, std::vector<Member>& members);

}  // namespace zip
