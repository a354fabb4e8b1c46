#include "formats/zip/zip_records.hpp"

#include "formats/deflate/deflate.hpp"
#include "formats/zip/zip_writer.hpp"

namespace zip {

namespace {

void put16(std::string& out, uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}

void put64(std::string& out, uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}

uint64_t clamp32(uint64_t v) { return v >= MAX32 ? MAX32 : v; }

size_t unicodePathBytes(uint16_t flags, std::string_view name) {
  return (flags & FLAG_UTF8) != 0 ? UnicodePathBytes(name.size()) : 0;
}

// The Unicode Path field of name, when flags has bit 11.
void appendUnicodePath(std::string& out, uint16_t flags, std::string_view name) {
  if ((flags & FLAG_UTF8) == 0) return;
  put16(out, UNICODE_PATH_TAG);
  put16(out, UnicodePathBytes(name.size()) - 4);
  out.push_back(static_cast<char>(UNICODE_PATH_VERSION));
  put32(out, deflate_codec::Crc32(0, name.data(), name.size()));
  out.append(name);
}

}  // namespace

bool HasZip64Sizes(uint64_t compressedSize, uint64_t uncompressedSize) {
  return compressedSize >= MAX32 || uncompressedSize >= MAX32;
}

void AppendLocalHeader(std::string& out, std::string_view name, uint16_t flags) {
  put32(out, LOCAL_HEADER_SIG);
  put16(out, VERSION_DEFLATE);
  put16(out, flags);
  put16(out, METHOD_DEFLATE);
  put16(out, 0);  // time
  put16(out, 0);  // date
  put32(out, 0);  // CRC-32: in the descriptor
  put32(out, 0);  // compressed size: in the descriptor
  put32(out, 0);  // uncompressed size: in the descriptor
  put16(out, name.size());
  put16(out, unicodePathBytes(flags, name));  // extra field length
  out.append(name);
  appendUnicodePath(out, flags, name);
}

void AppendDataDescriptor(std::string& out, uint32_t crc, uint64_t compressedSize, uint64_t uncompressedSize) {
  put32(out, DATA_DESCRIPTOR_SIG);
  put32(out, crc);
  if (HasZip64Sizes(compressedSize, uncompressedSize)) {
    put64(out, compressedSize);
    put64(out, uncompressedSize);
  } else {
    put32(out, compressedSize);
    put32(out, uncompressedSize);
  }
}

void AppendCentralHeader(std::string& out, const CentralRecord& rec, std::string_view name) {
  const bool bigSizes = HasZip64Sizes(rec.compressedSize, rec.uncompressedSize);
  const bool extra = bigSizes || rec.localHeaderOffset >= MAX32;
  put32(out, CENTRAL_HEADER_SIG);
  put16(out, VERSION_DEFLATE);  // made by: MS-DOS, 2.0
  put16(out, bigSizes ? VERSION_ZIP64 : VERSION_DEFLATE);
  put16(out, rec.flags);
  put16(out, METHOD_DEFLATE);
  put16(out, 0);  // time
  put16(out, 0);  // date
  put32(out, rec.crc);
  put32(out, extra ? MAX32 : rec.compressedSize);
  put32(out, extra ? MAX32 : rec.uncompressedSize);
  put16(out, name.size());
  put16(out, (extra ? ZIP64_EXTRA_BYTES : 0) + unicodePathBytes(rec.flags, name));
  put16(out, 0);  // comment length
  put16(out, 0);  // disk number start
  put16(out, 0);  // internal attributes
  put32(out, 0);  // external attributes
  put32(out, clamp32(rec.localHeaderOffset));
  out.append(name);
  if (extra) {
    put16(out, ZIP64_EXTRA_TAG);
    put16(out, ZIP64_EXTRA_BYTES - 4);
    put64(out, rec.uncompressedSize);
    put64(out, rec.compressedSize);
    put64(out, rec.localHeaderOffset);
  }
  appendUnicodePath(out, rec.flags, name);
}

void AppendEndRecords(std::string& out, uint64_t entries, uint64_t centralSize, uint64_t centralOffset,
                      uint64_t endOffset) {
  const bool zip64 = entries >= MAX16 || centralSize >= MAX32 || centralOffset >= MAX32;
  if (zip64) {
    put32(out, ZIP64_END_SIG);
    put64(out, ZIP64_END_BYTES - 12);  // size of the rest of the record
    put16(out, VERSION_ZIP64);         // made by
    put16(out, VERSION_ZIP64);         // needed
    put32(out, 0);                     // this disk
    put32(out, 0);                     // disk with the central directory
    put64(out, entries);               // entries on this disk
    put64(out, entries);               // entries in all
    put64(out, centralSize);
    put64(out, centralOffset);

    put32(out, ZIP64_LOCATOR_SIG);
    put32(out, 0);  // disk with the ZIP64 end record
    put64(out, endOffset);
    put32(out, 1);  // total number of disks
  }
  put32(out, END_SIG);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk with the central directory
  put16(out, zip64 ? MAX16 : entries);
  put16(out, zip64 ? MAX16 : entries);
  put32(out, zip64 ? MAX32 : centralSize);
  put32(out, zip64 ? MAX32 : centralOffset);
  put16(out, 0);  // comment length
}

}  // namespace zip
