#pragma once

// The byte layout of the ZIP records this writer emits (PKWARE APPNOTE 6.3,
// section numbers below), appended little-endian to a caller's buffer. No
// state, no I/O: zip_writer.cpp decides what goes where.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zip {

struct CentralRecord;

// Signatures (APPNOTE 4.3.7, 4.3.9, 4.3.12, 4.3.14, 4.3.15, 4.3.16).
inline constexpr uint32_t LOCAL_HEADER_SIG = 0x04034b50;
inline constexpr uint32_t DATA_DESCRIPTOR_SIG = 0x08074b50;
inline constexpr uint32_t CENTRAL_HEADER_SIG = 0x02014b50;
inline constexpr uint32_t ZIP64_END_SIG = 0x06064b50;
inline constexpr uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;
inline constexpr uint32_t END_SIG = 0x06054b50;

// Fixed record sizes without names or extra fields.
inline constexpr size_t LOCAL_HEADER_BYTES = 30;
inline constexpr size_t CENTRAL_HEADER_BYTES = 46;
inline constexpr size_t ZIP64_EXTRA_BYTES = 4 + 3 * 8;  // tag, size, three 8-byte values
inline constexpr size_t ZIP64_END_BYTES = 56;
inline constexpr size_t ZIP64_LOCATOR_BYTES = 20;
inline constexpr size_t END_BYTES = 22;

// A 32-bit size or offset field at or above this value is "in the ZIP64 field"
// (APPNOTE 4.4.8, 4.4.9, 4.4.16); a 16-bit count likewise (4.4.21, 4.4.22).
inline constexpr uint64_t MAX32 = 0xFFFFFFFF;
inline constexpr uint64_t MAX16 = 0xFFFF;

// Versions: 2.0 for Deflate, 4.5 for ZIP64 (APPNOTE 4.4.3). Upper byte 0:
// "made by" MS-DOS (4.4.2).
inline constexpr uint16_t VERSION_DEFLATE = 20;
inline constexpr uint16_t VERSION_ZIP64 = 45;

// General-purpose flags (APPNOTE 4.4.4): bit 3, sizes in a data descriptor;
// bit 11, the name is UTF-8.
inline constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
inline constexpr uint16_t FLAG_UTF8 = 0x0800;
inline constexpr uint16_t METHOD_DEFLATE = 8;
inline constexpr uint16_t ZIP64_EXTRA_TAG = 0x0001;

// The Info-ZIP Unicode Path extra field (APPNOTE 4.6.9, tag 0x7075): version
// 1, the CRC-32 of the header's name field, then the UTF-8 name. Every entry
// with bit 11 carries it, in its local header and its central record: Info-ZIP
// unzip reads the names of entries "made by" MS-DOS in the OEM code page even
// with bit 11 set, and takes the name from this field instead when it is there.
// In the central record it follows the ZIP64 field, which stays right after
// the name.
inline constexpr uint16_t UNICODE_PATH_TAG = 0x7075;
inline constexpr uint8_t UNICODE_PATH_VERSION = 1;
inline constexpr size_t UNICODE_PATH_FIXED_BYTES = 4 + 1 + 4;  // tag, size; version, CRC-32; then the name

// Bytes of the Unicode Path field for a name of name_nbytes bytes.
constexpr size_t UnicodePathBytes(size_t name_nbytes) { return UNICODE_PATH_FIXED_BYTES + name_nbytes; }

// The longest name with bit 11: its Unicode Path field, beside a ZIP64 field,
// must fit the 16-bit extra field length (65,535 - 28 - 9 = 65,498 bytes).
inline constexpr size_t MAX_UTF8_NAME_BYTES = MAX16 - ZIP64_EXTRA_BYTES - UNICODE_PATH_FIXED_BYTES;

// True when either size needs the 8-byte form (descriptor) and version 4.5.
bool HasZip64Sizes(uint64_t compressedSize, uint64_t uncompressedSize);

// Local file header (4.3.7): version needed 20, CRC-32 and sizes 0, time and
// date 0; the Unicode Path field as its only extra field when flags has bit 11,
// no extra field otherwise. A name with bit 11 is at most MAX_UTF8_NAME_BYTES.
void AppendLocalHeader(std::string& out, std::string_view name, uint16_t flags);

// Data descriptor (4.3.9) with its signature; 8-byte sizes when either size
// reaches MAX32.
void AppendDataDescriptor(std::string& out, uint32_t crc, uint64_t compressedSize, uint64_t uncompressedSize);

// Central directory header (4.3.12), with the ZIP64 extended information
// field (4.5.3: all three values) when a size or the offset reaches MAX32,
// then the Unicode Path field when rec.flags has bit 11.
void AppendCentralHeader(std::string& out, const CentralRecord& rec, std::string_view name);

// The end records: ZIP64 end record (4.3.14) and locator (4.3.15) when
// entries >= MAX16 or the central directory's size or offset reaches MAX32,
// then the end of central directory record (4.3.16), saturated in that case.
// endOffset: where the first of these records starts.
void AppendEndRecords(std::string& out, uint64_t entries, uint64_t centralSize, uint64_t centralOffset,
                      uint64_t endOffset);

}  // namespace zip
