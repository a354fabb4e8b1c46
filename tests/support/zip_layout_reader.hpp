#pragma once

// The test reader of the ZIP records our writer emits, written from the
// APPNOTE independently of formats/zip: it reads every field of the end
// records, the central directory, each local header and each data descriptor,
// and checks that the pieces follow each other without gaps, that extra fields
// tile their length and that a Unicode Path field's CRC-32 is its header's
// name's. Fields are kept raw so that tests compare them with the layout
// themselves.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zip_test {

// One extra field of a header (APPNOTE 4.5.1), its data raw.
struct ExtraField {
  uint16_t tag = 0;
  std::string data;
};

// The Info-ZIP Unicode Path extra field (tag 0x7075, APPNOTE 4.6.9) of a
// header, when it holds one: version, CRC-32 of the header's name field, the
// UTF-8 name.
struct UnicodePath {
  bool present = false;
  uint8_t version = 0;
  uint32_t crc = 0;
  std::string name;
};

struct LocalEntry {
  uint64_t offset = 0;
  uint32_t signature = 0;
  uint16_t versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0;
  uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
  uint16_t nameLength = 0, extraLength = 0;
  std::string name;
  std::string extra;  // raw
  std::vector<ExtraField> extraFields;
  UnicodePath unicodePath;
  uint64_t dataOffset = 0;
  // The data descriptor after the compressed bytes.
  uint32_t ddSignature = 0, ddCrc = 0;
  uint64_t ddCompressedSize = 0, ddUncompressedSize = 0;
  bool dd64 = false;  // read with 8-byte sizes
  uint64_t end = 0;   // first byte after the descriptor
};

struct CentralEntry {
  uint32_t signature = 0;
  uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0;
  uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
  uint16_t nameLength = 0, extraLength = 0, commentLength = 0, diskStart = 0, internalAttrs = 0;
  uint32_t externalAttrs = 0, localOffset = 0;
  std::string name;
  std::string extra;  // raw
  std::vector<ExtraField> extraFields;
  UnicodePath unicodePath;
  // The ZIP64 field, when extra holds one first: tag 1 with 24 bytes.
  bool hasZip64 = false;
  uint16_t zip64Tag = 0, zip64Size = 0;
  uint64_t zip64Uncompressed = 0, zip64Compressed = 0, zip64Offset = 0;
  // The values in effect.
  uint64_t RealCompressed() const { return hasZip64 ? zip64Compressed : compressedSize; }
  uint64_t RealUncompressed() const { return hasZip64 ? zip64Uncompressed : uncompressedSize; }
  uint64_t RealOffset() const { return hasZip64 ? zip64Offset : localOffset; }
};

struct EndRecords {
  bool hasZip64 = false;
  // ZIP64 end of central directory record.
  uint64_t z64Offset = 0;
  uint32_t z64Signature = 0;
  uint64_t z64RecordSize = 0;
  uint16_t z64MadeBy = 0, z64Needed = 0;
  uint32_t z64Disk = 0, z64CdDisk = 0;
  uint64_t z64DiskEntries = 0, z64Entries = 0, z64CdSize = 0, z64CdOffset = 0;
  // Locator.
  uint32_t locSignature = 0, locDisk = 0, locTotalDisks = 0;
  uint64_t locZ64Offset = 0;
  // End of central directory record (the last 22 bytes).
  uint64_t eocdOffset = 0;
  uint32_t signature = 0;
  uint16_t disk = 0, cdDisk = 0, diskEntries = 0, entries = 0;
  uint32_t cdSize = 0, cdOffset = 0;
  uint16_t commentLength = 0;
};

struct Archive {
  uint64_t fileSize = 0;
  EndRecords end;
  std::vector<CentralEntry> central;
  std::vector<LocalEntry> locals;  // one per central entry, same order
  std::string error;               // empty when every piece was found in place
};

namespace detail {

class Bytes {
 public:
  explicit Bytes(const std::string& path) : in_(path, std::ios::binary) {
    in_.seekg(0, std::ios::end);
    size_ = in_ ? static_cast<uint64_t>(in_.tellg()) : 0;
  }
  uint64_t Size() const { return size_; }
  // Little-endian value of n bytes at off; ok turns false past the end.
  uint64_t Get(uint64_t off, int n, bool& ok) {
    std::string b = Read(off, static_cast<size_t>(n), ok);
    uint64_t v = 0;
    for (int i = n - 1; i >= 0 && ok; --i) v = (v << 8) | static_cast<unsigned char>(b[static_cast<size_t>(i)]);
    return v;
  }
  std::string Read(uint64_t off, size_t n, bool& ok) {
    std::string b(n, '\0');
    if (off + n > size_) {
      ok = false;
      return b;
    }
    if (n == 0) return b;  // no seek: most extra fields are empty
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(off));
    in_.read(b.data(), static_cast<std::streamsize>(n));
    if (!in_) ok = false;
    return b;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

// The fields of a header's extra data, which must tile it exactly (ok turns
// false otherwise); a Unicode Path field among them goes to up.
inline std::vector<ExtraField> SplitExtra(const std::string& extra, UnicodePath& up, bool& ok) {
  auto le = [&](size_t off, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(extra[off + static_cast<size_t>(i)]);
    return v;
  };
  std::vector<ExtraField> fields;
  size_t at = 0;
  while (at < extra.size()) {
    if (extra.size() - at < 4 || extra.size() - at - 4 < le(at + 2, 2)) {
      ok = false;
      break;
    }
    ExtraField f;
    const size_t dataAt = at + 4;
    f.tag = static_cast<uint16_t>(le(at, 2));
    f.data = extra.substr(dataAt, le(at + 2, 2));
    if (f.tag == 0x7075 && f.data.size() >= 5) {
      up.present = true;
      up.version = static_cast<uint8_t>(f.data[0]);
      up.crc = static_cast<uint32_t>(le(dataAt + 1, 4));
      up.name = f.data.substr(5);
    }
    at = dataAt + f.data.size();
    fields.push_back(f);
  }
  return fields;
}

}  // namespace detail

inline uint32_t SlowCrc32(const std::string& data);

// Reads the archive at path. The end records are taken from the end of the
// file (no archive comment expected), then the central directory, then each
// local header and descriptor at the place the central directory names.
inline Archive ReadArchive(const std::string& path) {
  Archive a;
  detail::Bytes b(path);
  bool ok = true;
  a.fileSize = b.Size();
  if (a.fileSize < 22) {
    a.error = "shorter than an end record";
    return a;
  }
  auto u16 = [&](uint64_t off) { return static_cast<uint16_t>(b.Get(off, 2, ok)); };
  auto u32 = [&](uint64_t off) { return static_cast<uint32_t>(b.Get(off, 4, ok)); };
  auto u64 = [&](uint64_t off) { return b.Get(off, 8, ok); };

  EndRecords& e = a.end;
  uint64_t p = a.fileSize - 22;
  e.eocdOffset = p;
  e.signature = u32(p);
  e.disk = u16(p + 4);
  e.cdDisk = u16(p + 6);
  e.diskEntries = u16(p + 8);
  e.entries = u16(p + 10);
  e.cdSize = u32(p + 12);
  e.cdOffset = u32(p + 16);
  e.commentLength = u16(p + 20);
  uint64_t entries = e.entries, cdSize = e.cdSize, cdOffset = e.cdOffset;
  if (a.fileSize >= 22 + 20 && u32(p - 20) == 0x07064b50) {
    e.hasZip64 = true;
    uint64_t l = p - 20;
    e.locSignature = u32(l);
    e.locDisk = u32(l + 4);
    e.locZ64Offset = u64(l + 8);
    e.locTotalDisks = u32(l + 16);
    uint64_t z = e.locZ64Offset;
    e.z64Offset = z;
    e.z64Signature = u32(z);
    e.z64RecordSize = u64(z + 4);
    e.z64MadeBy = u16(z + 12);
    e.z64Needed = u16(z + 14);
    e.z64Disk = u32(z + 16);
    e.z64CdDisk = u32(z + 20);
    e.z64DiskEntries = u64(z + 24);
    e.z64Entries = u64(z + 32);
    e.z64CdSize = u64(z + 40);
    e.z64CdOffset = u64(z + 48);
    entries = e.z64Entries;
    cdSize = e.z64CdSize;
    cdOffset = e.z64CdOffset;
  }
  if (!ok) {
    a.error = "end records out of range";
    return a;
  }

  // Central directory.
  uint64_t c = cdOffset;
  for (uint64_t i = 0; i < entries && ok; ++i) {
    CentralEntry ce;
    ce.signature = u32(c);
    ce.versionMadeBy = u16(c + 4);
    ce.versionNeeded = u16(c + 6);
    ce.flags = u16(c + 8);
    ce.method = u16(c + 10);
    ce.time = u16(c + 12);
    ce.date = u16(c + 14);
    ce.crc = u32(c + 16);
    ce.compressedSize = u32(c + 20);
    ce.uncompressedSize = u32(c + 24);
    ce.nameLength = u16(c + 28);
    ce.extraLength = u16(c + 30);
    ce.commentLength = u16(c + 32);
    ce.diskStart = u16(c + 34);
    ce.internalAttrs = u16(c + 36);
    ce.externalAttrs = u32(c + 38);
    ce.localOffset = u32(c + 42);
    ce.name = b.Read(c + 46, ce.nameLength, ok);
    ce.extra = b.Read(c + 46 + ce.nameLength, ce.extraLength, ok);
    bool tiled = true;
    ce.extraFields = detail::SplitExtra(ce.extra, ce.unicodePath, tiled);
    if (a.error.empty() && !tiled) a.error = "central extra fields of " + ce.name + " do not tile their length";
    if (a.error.empty() && ce.unicodePath.present && ce.unicodePath.crc != SlowCrc32(ce.name))
      a.error = "central Unicode Path field of " + ce.name + ": CRC-32 is not the name's";
    if (ce.extraLength >= 4) {
      uint64_t x = c + 46 + ce.nameLength;
      ce.zip64Tag = u16(x);
      ce.zip64Size = u16(x + 2);
      if (ce.zip64Tag == 1 && ce.zip64Size == 24 && ce.extraLength >= 28) {
        ce.hasZip64 = true;
        ce.zip64Uncompressed = u64(x + 4);
        ce.zip64Compressed = u64(x + 12);
        ce.zip64Offset = u64(x + 20);
      }
    }
    c += 46 + ce.nameLength + ce.extraLength + ce.commentLength;
    a.central.push_back(ce);
  }
  if (!ok) {
    a.error = "central directory out of range";
    return a;
  }
  if (c != cdOffset + cdSize) a.error = "central directory size does not match its records";

  // Local headers and descriptors, which must tile the bytes before the
  // central directory exactly.
  uint64_t expect = 0;
  for (const CentralEntry& ce : a.central) {
    LocalEntry le;
    uint64_t l = ce.RealOffset();
    le.offset = l;
    le.signature = u32(l);
    le.versionNeeded = u16(l + 4);
    le.flags = u16(l + 6);
    le.method = u16(l + 8);
    le.time = u16(l + 10);
    le.date = u16(l + 12);
    le.crc = u32(l + 14);
    le.compressedSize = u32(l + 18);
    le.uncompressedSize = u32(l + 22);
    le.nameLength = u16(l + 26);
    le.extraLength = u16(l + 28);
    le.name = b.Read(l + 30, le.nameLength, ok);
    le.extra = b.Read(l + 30 + le.nameLength, le.extraLength, ok);
    bool tiled = true;
    le.extraFields = detail::SplitExtra(le.extra, le.unicodePath, tiled);
    if (a.error.empty() && !tiled) a.error = "local extra fields of " + le.name + " do not tile their length";
    if (a.error.empty() && le.unicodePath.present && le.unicodePath.crc != SlowCrc32(le.name))
      a.error = "local Unicode Path field of " + le.name + ": CRC-32 is not the name's";
    le.dataOffset = l + 30 + le.nameLength + le.extraLength;
    uint64_t d = le.dataOffset + ce.RealCompressed();
    le.ddSignature = u32(d);
    le.ddCrc = u32(d + 4);
    le.dd64 = ce.RealCompressed() >= 0xFFFFFFFFu || ce.RealUncompressed() >= 0xFFFFFFFFu;
    if (le.dd64) {
      le.ddCompressedSize = u64(d + 8);
      le.ddUncompressedSize = u64(d + 16);
      le.end = d + 24;
    } else {
      le.ddCompressedSize = u32(d + 8);
      le.ddUncompressedSize = u32(d + 12);
      le.end = d + 16;
    }
    if (a.error.empty() && l != expect) a.error = "gap or overlap before the local header of " + ce.name;
    expect = le.end;
    a.locals.push_back(le);
  }
  if (!ok) {
    a.error = "local records out of range";
    return a;
  }
  if (a.error.empty() && expect != cdOffset) a.error = "entries do not end where the central directory starts";
  uint64_t endStart = e.hasZip64 ? e.z64Offset : e.eocdOffset;
  if (a.error.empty() && cdOffset + cdSize != endStart) a.error = "central directory does not end at the end records";
  return a;
}

// CRC-32 of ISO 3309, bit by bit: slow, obviously right.
inline uint32_t SlowCrc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : data) {
    crc ^= ch;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace zip_test
