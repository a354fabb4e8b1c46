/*
 * Parses an archive from its end backwards: the end records locate the central directory, whose
 * headers are then read in order and turned into entries. Each entry must start where the one
 * before it ended, so the directory pass alone settles where every local record lies. The data is
 * checked later, entry by entry, against the values taken from the directory; ReadArchive does
 * both passes over a file in memory. The sizes computed here must agree with what the append
 * functions in zip_records.cpp write, so a change of layout has to be made on both sides.
 */
#include "formats/zip/zip_reader.hpp"

#include "formats/deflate/deflate.hpp"
#include "formats/deflate/inflate.hpp"
#include "formats/zip/zip_records.hpp"
#include "formats/zip/zip_writer.hpp"

#include <charconv>

#include <algorithm>

namespace zip {
namespace {

// Little-endian fields of a record held in memory; ok turns false at the
// first read past its end.
struct Fields {
  // The bytes are borrowed, not copied, and must outlive this struct and the views Bytes returns.
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  bool ok = true;
  // A read that does not fit returns 0 and leaves at where it was, while ok stays false for good.
  // Callers can thus read a run of fields and test ok once at the end. The bytes 14 00 (hex) give
  // 0x0014, which is 20.
  uint64_t Get(int nbytes) {
    if (n - at < static_cast<size_t>(nbytes) || at > n) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int k = 0; k < nbytes; ++k) v |= uint64_t{p[at + static_cast<size_t>(k)]} << (8 * k);
    at += static_cast<size_t>(nbytes);
    return v;
  }
  std::string_view Bytes(size_t nbytes) {
    if (n - at < nbytes) {
      ok = false;
      return {};
    }
    std::string_view s(reinterpret_cast<const char*>(p + at), nbytes);
    at += nbytes;
    return s;
  }
};

// The result points into s, so the fields needed must be taken out before s is filled again;
// ReadDirectory uses one buffer for all the end records.
Fields fieldsOf(const std::string& s) { return Fields{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The central directory read through a window of about WINDOW_NBYTES, so that
// a directory of millions of entries is never held whole; the same reads as
// Fields, over file offsets [pos, end).
struct DirectoryCursor {
  static constexpr size_t WINDOW_NBYTES = size_t(1) << 20;
  const ReadAtFn& readAt;
  uint64_t end;
  uint64_t bufAt;  // file offset of buf[0]
  std::string buf;
  size_t at = 0;
  bool ok = true;
  Error err;  // a failed read
  uint64_t Pos() const { return bufAt + at; }
  // Makes n bytes from Pos() on available in buf, or fails.
  bool Ensure(size_t n) {
    // A failure is final: once ok is false, later reads give 0 or an empty view without touching
    // the file.
    if (!ok) return false;
    if (buf.size() - at >= n) return true;
    // The new window starts at the first unread byte, so a field that straddles the old window's
    // end is read again whole instead of being joined from two parts.
    const uint64_t from = Pos();
    // Keeps every read inside the directory, even when a header claims longer fields than remain.
    if (end - from < n) return ok = false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(end - from, std::max(n, WINDOW_NBYTES)));
    // A short read without an error fails too, but leaves err empty; this is why callers look at
    // err before ok.
    if ((err = readAt(from, want, buf)) || buf.size() != want) return ok = false;
    bufAt = from;
    at = 0;
    return true;
  }
  uint64_t Get(int nbytes) {
    if (!Ensure(static_cast<size_t>(nbytes))) return 0;
    Fields f{reinterpret_cast<const uint8_t*>(buf.data()) + at, static_cast<size_t>(nbytes)};
    at += static_cast<size_t>(nbytes);
    return f.Get(nbytes);
  }
  // The view points into buf and is valid only until the next read that moves the window. The
  // entry's name is copied for this reason before its extra field is read.
  std::string_view Bytes(size_t nbytes) {
    if (!Ensure(nbytes)) return {};
    std::string_view s(buf.data() + at, nbytes);
    at += nbytes;
    return s;
  }
};

constexpr uint16_t FLAGS_PLAIN = FLAG_DATA_DESCRIPTOR;
constexpr uint16_t FLAGS_UTF8 = FLAG_DATA_DESCRIPTOR | FLAG_UTF8;
// Signature, CRC-32 and two sizes: 4 + 4 + 2 * 4 = 16 bytes, or 4 + 4 + 2 * 8 = 24 with 64-bit
// sizes.
constexpr size_t DESCRIPTOR_BYTES = 16;
constexpr size_t DESCRIPTOR64_BYTES = 24;

std::string entryText(uint64_t i) { return "entry " + std::to_string(i + 1); }

// What the extra fields of one header hold.
struct Extras {
  bool zip64 = false;  // the ZIP64 field: 24 bytes, read into the three values
  uint64_t uncompressedSize = 0, compressedSize = 0, offset = 0;
  bool unicodePath = false;  // a Unicode Path field that matches the name
};

// Reads the extra fields of a header whose name is name: a ZIP64 field first
// when zip64Allowed, then a Unicode Path field, nothing else. Returns why they
// are not that, empty when they are.
std::string readExtras(std::string_view extra, std::string_view name, bool zip64Allowed, Extras& x) {
  Fields f{reinterpret_cast<const uint8_t*>(extra.data()), extra.size()};
  // Each turn takes at least the 4 bytes of tag and size or returns, so the loop ends. An empty
  // extra field passes here; whether a field should have been present is for the callers to judge.
  while (f.at < f.n) {
    const uint64_t tag = f.Get(2), size = f.Get(2);
    const std::string_view body = f.Bytes(static_cast<size_t>(size));
    if (!f.ok) return "extra field cut short";
    // The two "not yet seen" conditions enforce the order: a second ZIP64 field, or one after the
    // Unicode Path field, falls through to the "unexpected" branch.
    if (tag == ZIP64_EXTRA_TAG && zip64Allowed && !x.zip64 && !x.unicodePath) {
      Fields z{reinterpret_cast<const uint8_t*>(body.data()), body.size()};
      x.uncompressedSize = z.Get(8);
      x.compressedSize = z.Get(8);
      x.offset = z.Get(8);
      // z.ok catches a body shorter than the three values, and the comparison of z.at with z.n a
      // longer one.
      if (!z.ok || z.at != z.n) return "ZIP64 extra field of " + std::to_string(size) + " bytes, not 24";
      x.zip64 = true;
    } else if (tag == UNICODE_PATH_TAG && !x.unicodePath) {
      Fields u{reinterpret_cast<const uint8_t*>(body.data()), body.size()};
      const uint64_t version = u.Get(1), crc = u.Get(4);
      if (!u.ok) return "Unicode Path extra field cut short";
      if (version != UNICODE_PATH_VERSION) return "Unicode Path extra field of version " + std::to_string(version);
      if (crc != deflate_codec::Crc32(0, name.data(), name.size()))
        return "the CRC-32 in the Unicode Path extra field does not match the name";
      // u.at is 5 here, after the version byte and the CRC-32. The check of u.ok above guarantees
      // that many bytes, so substr cannot throw.
      if (body.substr(u.at) != name) return "the name in the Unicode Path extra field differs from the header's";
      x.unicodePath = true;
    } else {
      // The tag has 16 bits, at most four hex digits. to_chars writes no terminating zero, hence
      // the length from r.ptr.
      char hex[8];
      const std::to_chars_result r = std::to_chars(hex, hex + sizeof hex, tag, 16);
      return "unexpected extra field (tag 0x" + std::string(hex, r.ptr) + ")";
    }
  }
  return {};
}

// Why a header with these flags should (not) hold the Unicode Path field that
// it lacks (holds); empty when presence and bit 11 agree.
std::string unicodePathPresence(uint64_t flags, const Extras& x) {
  const bool utf8 = (flags & FLAG_UTF8) != 0;
  if (utf8 && !x.unicodePath) return "no Unicode Path extra field beside bit 11";
  if (!utf8 && x.unicodePath) return "Unicode Path extra field on a name without bit 11";
  return {};
}

}  // namespace

// For a five-byte ASCII name and 10 compressed bytes: 30 + 5 for the header, 10 for the data, 16
// for the descriptor, 61 in all.
uint64_t EntrySpan(const Entry& e) { return LocalHeaderNbytes(e) + e.compressedSize + DescriptorNbytes(e); }

// On an error entries keeps what was read before it, so the vector is meaningful only after
// success.
Error ReadDirectory(uint64_t file_nbytes, const ReadAtFn& readAt, std::vector<Entry>& entries) {
  entries.clear();
  return ReadDirectory(
      file_nbytes, readAt, [&](uint64_t count) { entries.reserve(static_cast<size_t>(count)); },
      [&](Entry&& e) { entries.push_back(std::move(e)); });
}

Error ReadDirectory(uint64_t file_nbytes, const ReadAtFn& readAt, const std::function<void(uint64_t count)>& onCount,
                    const std::function<void(Entry&& e)>& onEntry) {
  if (file_nbytes < END_BYTES) return Error("shorter than an end of central directory record");
  std::string buf;
  // The end record is looked for only in the last END_BYTES bytes; no backward search is needed,
  // since an archive comment is refused below.
  const uint64_t endAt = file_nbytes - END_BYTES;
  if (Error e = readAt(endAt, END_BYTES, buf)) return e;
  Fields end = fieldsOf(buf);
  if (end.Get(4) != END_SIG) return Error("no end of central directory record at the end");
  // Declarators in one declaration are initialised from left to right, so their order here is the
  // order of the fields in the record. The same holds for the other multi-field reads below.
  const uint64_t disk = end.Get(2), cdDisk = end.Get(2), here = end.Get(2);
  uint64_t count = end.Get(2);
  uint64_t cdSize = end.Get(4), cdOffset = end.Get(4);
  const uint64_t comment = end.Get(2);
  if (disk != 0 || cdDisk != 0 || here != count || comment != 0)
    return Error("end of central directory record: disk numbers, counts or comment");
  uint64_t cdEnd = endAt;
  const bool saturated = count == MAX16 || cdSize == MAX32 || cdOffset == MAX32;
  bool hasLocator = false;
  // The locator is looked for even when no field is saturated, so that needless ZIP64 records are
  // reported as such.
  if (endAt >= ZIP64_LOCATOR_BYTES) {
    if (Error e = readAt(endAt - ZIP64_LOCATOR_BYTES, ZIP64_LOCATOR_BYTES, buf)) return e;
    hasLocator = fieldsOf(buf).Get(4) == ZIP64_LOCATOR_SIG;
  }
  if (hasLocator) {
    Fields loc = fieldsOf(buf);
    loc.Get(4);
    const uint64_t locDisk = loc.Get(4), z64At = loc.Get(8), disks = loc.Get(4);
    // z64At > endAt is tested first so that the subtraction cannot wrap. The ZIP64 record must lie
    // directly before the locator, and the locator directly before the end record.
    if (locDisk != 0 || disks != 1 || z64At > endAt || endAt - z64At != ZIP64_LOCATOR_BYTES + ZIP64_END_BYTES)
      return Error("ZIP64 end of central directory locator");
    if (Error e = readAt(z64At, ZIP64_END_BYTES, buf)) return e;
    Fields z = fieldsOf(buf);
    // The record's size field leaves out the signature and itself, 4 + 8 = 12 bytes.
    if (z.Get(4) != ZIP64_END_SIG || z.Get(8) != ZIP64_END_BYTES - 12)
      return Error("ZIP64 end of central directory record");
    const uint64_t madeBy = z.Get(2), needed = z.Get(2), zdisk = z.Get(4), zcdDisk = z.Get(4);
    const uint64_t n1 = z.Get(8), n2 = z.Get(8);
    if (madeBy != VERSION_ZIP64 || needed != VERSION_ZIP64 || zdisk != 0 || zcdDisk != 0 || n1 != n2)
      return Error("ZIP64 end of central directory record: versions, disks or counts");
    const uint64_t zSize = z.Get(8), zOffset = z.Get(8);
    // Each field of the plain end record must either be saturated or equal its 64-bit counterpart.
    if ((count != MAX16 && count != n1) || (cdSize != MAX32 && cdSize != zSize) ||
        (cdOffset != MAX32 && cdOffset != zOffset))
      return Error("the end records disagree");
    if (n1 < MAX16 && zSize < MAX32 && zOffset < MAX32) return Error("ZIP64 end records where none are needed");
    count = n1;
    cdSize = zSize;
    cdOffset = zOffset;
    // The directory must now end at the ZIP64 record, which comes before the plain one.
    cdEnd = z64At;
  } else if (saturated) {
    return Error("saturated end record without ZIP64 end records");
  }
  // Compared by subtraction after the order test, because cdOffset + cdSize could wrap with 64-bit
  // values from the file.
  if (cdOffset > cdEnd || cdEnd - cdOffset != cdSize)
    return Error("the central directory does not end where the end records begin");
  // Every central header takes at least 46 bytes: a count beyond that is a
  // lie, and nothing is reserved for it.
  if (count > cdSize / CENTRAL_HEADER_BYTES) return Error("more entries than the central directory can hold");
  if (cdSize > SIZE_MAX / 2) return Error("central directory too large");

  DirectoryCursor cd{readAt, cdOffset + cdSize, cdOffset, {}, 0, true, {}};
  onCount(count);
  // Where the next local header must begin; it grows by one EntrySpan per entry.
  uint64_t nextLocal = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (cd.Get(4) != CENTRAL_HEADER_SIG) return Error(entryText(i) + ": no central directory header");
    const uint64_t madeBy = cd.Get(2), needed = cd.Get(2), flags = cd.Get(2), method = cd.Get(2);
    const uint64_t time = cd.Get(2), date = cd.Get(2);
    Entry e;
    e.crc = static_cast<uint32_t>(cd.Get(4));
    e.compressedSize = cd.Get(4);
    e.uncompressedSize = cd.Get(4);
    const uint64_t nameLen = cd.Get(2), extraLen = cd.Get(2), commentLen = cd.Get(2);
    const uint64_t diskStart = cd.Get(2), internal = cd.Get(2), external = cd.Get(4);
    e.offset = cd.Get(4);
    e.name = std::string(cd.Bytes(static_cast<size_t>(nameLen)));
    e.flags = static_cast<uint16_t>(flags);
    const std::string_view extra = cd.Bytes(static_cast<size_t>(extraLen));
    // One test covers all the reads of this header. A failed file read is returned as it is, ahead
    // of the message about a directory that is too short.
    if (cd.err) return cd.err;
    if (!cd.ok) return Error(entryText(i) + ": central directory cut short");
    if (madeBy != VERSION_DEFLATE || method != METHOD_DEFLATE || time != 0 || date != 0 || commentLen != 0 ||
        diskStart != 0 || internal != 0 || external != 0 || (flags != FLAGS_PLAIN && flags != FLAGS_UTF8))
      return Error(entryText(i) + " (" + e.name + "): central directory header fields");
    if ((flags == FLAGS_UTF8) != NeedsUtf8Flag(e.name))
      return Error(entryText(i) + " (" + e.name + "): bit 11 (UTF-8 name) " +
                   (flags == FLAGS_UTF8 ? "on a name that is not UTF-8 beyond ASCII" : "missing"));
    Extras x;
    std::string why = readExtras(extra, e.name, true, x);
    if (why.empty()) why = unicodePathPresence(flags, x);
    if (!why.empty()) return Error(entryText(i) + " (" + e.name + "): " + why);
    const bool zip64Field = x.zip64;
    if (zip64Field) {
      // Both sizes are saturated even if only the offset needs the ZIP64 field, whereas the offset
      // is saturated only when it is itself too large. An offset of 100 beside huge sizes stays
      // 100 in both places.
      if (e.uncompressedSize != MAX32 || e.compressedSize != MAX32)
        return Error(entryText(i) + " (" + e.name + "): sizes not saturated beside a ZIP64 field");
      const uint64_t offset32 = e.offset;
      e.uncompressedSize = x.uncompressedSize;
      e.compressedSize = x.compressedSize;
      e.offset = x.offset;
      if (offset32 != (e.offset >= MAX32 ? MAX32 : e.offset))
        return Error(entryText(i) + " (" + e.name + "): offset fields disagree");
    }
    const bool zip64Sizes = HasZip64Sizes(e.compressedSize, e.uncompressedSize);
    // Also refuses a saturated size or offset without a ZIP64 field, so from here on the entry
    // holds its real values.
    if (zip64Field != (zip64Sizes || e.offset >= MAX32))
      return Error(entryText(i) + " (" + e.name + "): ZIP64 field where none is needed, or none where one is");
    // Depends on the sizes alone: an entry whose offset is large but whose sizes are small still
    // carries VERSION_DEFLATE, as AppendCentralHeader writes it.
    if (needed != (zip64Sizes ? VERSION_ZIP64 : VERSION_DEFLATE))
      return Error(entryText(i) + " (" + e.name + "): version needed to extract");
    if (e.offset != nextLocal) return Error(entryText(i) + " (" + e.name + "): not where the entry before it ends");
    // Must precede EntrySpan: a huge recorded size could otherwise wrap the sum and give a small
    // nextLocal.
    if (e.compressedSize > cdOffset) return Error(entryText(i) + " (" + e.name + "): larger than the archive");
    nextLocal = e.offset + EntrySpan(e);
    if (nextLocal > cdOffset) return Error(entryText(i) + " (" + e.name + "): runs into the central directory");
    onEntry(std::move(e));
  }
  if (cd.err) return cd.err;
  // Bytes left over after the last promised header are an error, too.
  if (!cd.ok || cd.Pos() != cd.end) return Error("the central directory's size does not match its headers");
  // Without entries nextLocal is still 0, so the directory has to start at offset 0.
  if (nextLocal != cdOffset) return Error("bytes between the last entry and the central directory");
  return {};
}

// A name with bit 11 carries the Unicode Path field in its local header too.
uint64_t LocalHeaderNbytes(const Entry& e) {
  // A six-byte name with bit 11 adds a field of 4 + 1 + 4 + 6 = 15 bytes (tag and size, version,
  // CRC-32, name), which makes a header of 30 + 6 + 15 = 51.
  const uint64_t extra = (e.flags & FLAG_UTF8) != 0 ? UnicodePathBytes(e.name.size()) : 0;
  return LOCAL_HEADER_BYTES + e.name.size() + extra;
}

uint64_t DescriptorNbytes(const Entry& e) {
  // Nothing in the descriptor tells its width, so it is derived from the directory's sizes by the
  // same rule AppendDataDescriptor uses.
  return HasZip64Sizes(e.compressedSize, e.uncompressedSize) ? DESCRIPTOR64_BYTES : DESCRIPTOR_BYTES;
}

Error CheckLocalHeader(const Entry& e, const uint8_t* record, size_t nbytes) {
  Fields l{record, nbytes};
  const uint64_t sig = l.Get(4), needed = l.Get(2), flags = l.Get(2), method = l.Get(2), time = l.Get(2),
                 date = l.Get(2), crc = l.Get(4), csize = l.Get(4), usize = l.Get(4), nameLen = l.Get(2),
                 extraLen = l.Get(2);
  // CRC-32 and sizes must be 0 here because the real values follow the data in the descriptor.
  if (sig != LOCAL_HEADER_SIG || needed != VERSION_DEFLATE || flags != e.flags || method != METHOD_DEFLATE ||
      time != 0 || date != 0 || crc != 0 || csize != 0 || usize != 0 || l.Bytes(static_cast<size_t>(nameLen)) != e.name)
    return Error("local header does not match the central directory");
  // The extra fields must take the room EntrySpan gave them (the Unicode Path
  // field with bit 11, none without), or the data would be looked for in the
  // wrong place.
  const uint64_t wantExtra = (flags & FLAG_UTF8) != 0 ? UnicodePathBytes(e.name.size()) : 0;
  Extras x;
  // ZIP64 is not allowed here: the local header keeps VERSION_DEFLATE and zero sizes even for a
  // large entry.
  std::string extraWhy = readExtras(l.Bytes(static_cast<size_t>(extraLen)), e.name, false, x);
  if (extraWhy.empty()) extraWhy = unicodePathPresence(flags, x);
  if (extraWhy.empty() && extraLen != wantExtra) extraWhy = "extra field length";
  // A failed read of the extra field yields an empty view, which readExtras accepts, so l.ok needs
  // its own test.
  if (extraWhy.empty() && !l.ok) extraWhy = "cut short";
  if (!extraWhy.empty()) return Error("local header: " + extraWhy);
  return {};
}

Error CheckDescriptor(const Entry& e, const uint8_t* descriptor, size_t nbytes) {
  Fields d{descriptor, nbytes};
  const int sizeBytes = HasZip64Sizes(e.compressedSize, e.uncompressedSize) ? 8 : 4;
  // The operands run from left to right, which keeps the reads in field order. d.ok is needed
  // because a read past the end gives 0, which would match a recorded size of 0.
  if (d.Get(4) != DATA_DESCRIPTOR_SIG || d.Get(4) != e.crc || d.Get(sizeBytes) != e.compressedSize ||
      d.Get(sizeBytes) != e.uncompressedSize || !d.ok)
    return Error("data descriptor does not match the central directory");
  return {};
}

Error ReadEntry(const Entry& e, const uint8_t* record, size_t nbytes, deflate_codec::Inflater& inflater,
                std::string& data) {
  data.clear();
  // The exact length keeps the data and descriptor positions computed below inside the record.
  if (nbytes != EntrySpan(e)) return Error("local record cut short");
  if (Error err = CheckLocalHeader(e, record, nbytes)) return err;
  const size_t dataAt = static_cast<size_t>(LocalHeaderNbytes(e));
  size_t consumed = 0;
  std::string why;
  if (!inflater.Inflate(false, record + dataAt, static_cast<size_t>(e.compressedSize),
                        static_cast<size_t>(e.uncompressedSize), data, consumed, why))
    return Error("data: " + why);
  // Once this holds, the descriptor starts right after the consumed bytes. In the 61-byte example
  // at EntrySpan, 61 - 35 - 10 leaves its 16 bytes.
  if (consumed != e.compressedSize) return Error("data: the Deflate stream ends before the compressed size");
  if (data.size() != e.uncompressedSize) return Error("data: fewer bytes than the recorded size");
  if (deflate_codec::Crc32(0, data.data(), data.size()) != e.crc) return Error("data: CRC-32 does not match");
  return CheckDescriptor(e, record + dataAt + consumed, nbytes - dataAt - consumed);
}

// Stops at the first bad entry; members then still holds the ones before it.
Error ReadArchive(std::string_view file, std::vector<Member>& members) {
  members.clear();
  auto readAt = [&](uint64_t offset, size_t nbytes, std::string& out) -> Error {
    // The offset is tested first so that the subtraction cannot wrap.
    if (offset > file.size() || file.size() - offset < nbytes) return Error("read beyond the end of the archive");
    out.assign(file.substr(static_cast<size_t>(offset), nbytes));
    return {};
  };
  std::vector<Entry> entries;
  if (Error e = ReadDirectory(file.size(), readAt, entries)) return e;
  deflate_codec::Inflater inflater;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& en = entries[i];
    Member m;
    // ReadDirectory has already established that the whole span ends at or before the central
    // directory, so the record lies within file.
    const uint8_t* record = reinterpret_cast<const uint8_t*>(file.data()) + en.offset;
    if (Error e = ReadEntry(en, record, static_cast<size_t>(EntrySpan(en)), inflater, m.data))
      return Error(entryText(i) + " (" + en.name + "): " + e.Text());
    m.name = en.name;
    m.flags = en.flags;
    members.push_back(std::move(m));
  }
  return {};
}

}  // namespace zip
