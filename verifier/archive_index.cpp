/*
 * Loads an archive's central directory into a compact entry list, then checks single entries and
 * compares their data with a file on request. LoadArchive fills the list through callbacks from
 * the directory reader. ReadEntriesAhead may then put a run of neighbouring entries into a
 * worker's window, from which CheckArchiveEntry takes the small ones; large entries are streamed
 * past it. Checking leaves the index unchanged and writes only to the caller's handle and
 * EntryWork.
 */
#include "verifier/archive_index.hpp"

#include <algorithm>
#include <cstring>

#include "formats/deflate/inflate.hpp"
#include "verifier/task_files.hpp"

void ArchiveEntries::Add(zip::Entry&& e) {
  names_.push_back(e.name);
  Record r{e.offset, 0, 0, e.crc, e.flags};
  // A size of exactly 4294967295 goes to the other branch too, so a stored compressedSize equal to
  // LARGE can only be the marker.
  if (e.compressedSize < LARGE && e.uncompressedSize < LARGE) {
    r.compressedSize = static_cast<uint32_t>(e.compressedSize);
    r.uncompressedSize = static_cast<uint32_t>(e.uncompressedSize);
  } else {
    r.compressedSize = LARGE;
    // The index is taken before the push_back: the third large entry stores 2. Both sizes move
    // even when only one is large.
    r.uncompressedSize = static_cast<uint32_t>(large_.size());
    large_.push_back(LargeSizes{e.compressedSize, e.uncompressedSize});
  }
  records_.push_back(r);
}

void ArchiveEntries::reserve(size_t n) {
  names_.reserve(n);
  records_.reserve(n);
}

void ArchiveEntries::clear() {
  names_.clear();
  shared_ = nullptr;
  // Assigning a new vector gives the memory back, which vector::clear would not do.
  records_ = std::vector<Record>();
  large_ = std::vector<LargeSizes>();
}

bool ArchiveEntries::ShareNames(const TextList& files) {
  if (shared_ != nullptr || files.size() != size()) return false;
  // All names are compared before any is dropped, so a single difference leaves the list as it
  // was. Afterwards size() still holds, since it counts records_, but Add must not follow: it
  // stores into names_, which name() no longer reads.
  for (size_t i = 0; i < size(); ++i)
    if (files[i] != names_[i]) return false;
  names_.clear();
  shared_ = &files;
  return true;
}

zip::Entry ArchiveEntries::Get(size_t i) const {
  const Record& r = records_[i];
  zip::Entry e;
  e.name = std::string(name(i));
  // Undoes the packing of Add: with the marker set, uncompressedSize is an index into large_, not
  // a size.
  if (r.compressedSize != LARGE) {
    e.compressedSize = r.compressedSize;
    e.uncompressedSize = r.uncompressedSize;
  } else {
    e.compressedSize = large_[r.uncompressedSize].compressedSize;
    e.uncompressedSize = large_[r.uncompressedSize].uncompressedSize;
  }
  e.offset = r.offset;
  e.crc = r.crc;
  e.flags = r.flags;
  return e;
}

ArchiveIndex LoadArchive(const std::string& outputDir, const std::string& name) {
  ArchiveIndex a;
  a.name = name;
  a.path = NativePath(outputDir, name);
  FileHandle f;
  if (Error e = OpenRegularForRead(a.path, f)) {
    // A path that does not exist leaves problem empty, so the caller tells a missing archive from
    // an unreadable one by exists.
    a.exists = PathExists(a.path);
    if (a.exists) a.problem = "无法打开：" + e.Text();
    return a;
  }
  a.exists = true;
  uint64_t size = 0;
  Error e = FileSize(f, size, a.path);
  a.fileSize = size;
  if (!e) {
    e = zip::ReadDirectory(
        size,
        [&](uint64_t offset, size_t nbytes, std::string& out) -> Error {
          out.resize(nbytes);
          return ReadAt(f, offset, out.data(), nbytes, a.path);
        },
        [&](uint64_t count) { a.entries.reserve(static_cast<size_t>(count)); },
        [&](zip::Entry&& en) { a.entries.Add(std::move(en)); });
  }
  (void)Close(f, a.path);  // opened only for reading: nothing to lose on close
  if (e) {
    a.problem = e.Text();
    // Entries added before the failure are dropped, so an unusable index never offers part of a
    // directory.
    a.entries.clear();
    return a;
  }
  a.usable = true;
  return a;
}

namespace {

// Compares piece with the file's bytes at offset at.
bool sameAsFile(std::string_view piece, uint64_t at, const FileSide& file, std::string& chunk, Error& readErr) {
  // The position must not lie past the end of bytes, or compare throws. It stops at the end of the
  // string, so a piece reaching beyond it counts as different. In the branch below a failed read
  // also returns false, and readErr tells the two apart.
  if (file.whole) return file.bytes->compare(static_cast<size_t>(at), piece.size(), piece) == 0;
  chunk.resize(piece.size());
  if ((readErr = ReadAt(*file.handle, at, chunk.data(), chunk.size(), *file.path))) return false;
  return std::memcmp(chunk.data(), piece.data(), piece.size()) == 0;
}

// Whether w's window holds the span bytes of archive a at offset.
bool windowHolds(const EntryWork& w, const ArchiveIndex& a, uint64_t offset, uint64_t span) {
  // Testing span against the window's size first keeps the subtraction from wrapping. With a
  // window of 500 bytes at 1000, offset 1400 and span 100 fit (400 <= 400), while span 101 does
  // not (400 <= 399).
  return w.windowOf == &a && offset >= w.windowAt && span <= w.window.size() &&
         offset - w.windowAt <= w.window.size() - span;
}

// The span bytes of archive a at offset: from the worker's window when a
// read ahead put them there, else read on their own.
Error entryBytes(const ArchiveIndex& a, FileHandle& handle, uint64_t offset, uint64_t span, EntryWork& w,
                 const uint8_t*& bytes) {
  if (windowHolds(w, a, offset, span)) {
    bytes = reinterpret_cast<const uint8_t*>(w.window.data()) + (offset - w.windowAt);
    return {};
  }
  // The pointer handed out leads into record or window, so it holds only until that buffer is next
  // resized.
  w.record.resize(static_cast<size_t>(span));
  bytes = reinterpret_cast<const uint8_t*>(w.record.data());
  return ReadAt(handle, offset, w.record.data(), w.record.size(), a.path);
}

}  // namespace

void ReadEntriesAhead(const ArchiveIndex& a, size_t first, size_t last, FileHandle& handle, EntryWork& w) {
  if (!a.usable || first > last || last >= a.entries.size()) return;
  const zip::Entry lo = a.entries.Get(first), hi = a.entries.Get(last);
  const uint64_t end = hi.offset + zip::EntrySpan(hi);
  // Offsets come from the directory and are not trusted: the first test catches a 64-bit sum that
  // wrapped, the second a last entry that ends before the first begins.
  if (end < hi.offset || end <= lo.offset || end > a.fileSize || end - lo.offset > ENTRY_WINDOW_MAX_NBYTES) return;
  if (windowHolds(w, a, lo.offset, end - lo.offset)) return;
  if (!handle.IsOpen() && OpenRegularForRead(a.path, handle)) return;
  // The window is disowned before its bytes are overwritten, so a failed read cannot leave old
  // bookkeeping over new contents.
  w.windowOf = nullptr;
  w.window.resize(static_cast<size_t>(end - lo.offset));
  if (ReadAt(handle, lo.offset, w.window.data(), w.window.size(), a.path)) return;
  w.windowOf = &a;
  w.windowAt = lo.offset;
}

EntryOutcome CheckArchiveEntry(const ArchiveIndex& a, size_t i, FileHandle& handle, const FileSide& file,
                               EntryWork& w) {
  EntryOutcome out;
  if (!handle.IsOpen()) {
    if (Error e = OpenRegularForRead(a.path, handle)) {
      out.damage = e.Text();
      return out;
    }
  }
  const zip::Entry en = a.entries.Get(i);
  // A file of another size differs whatever it holds: it is not read.
  bool compare = file.present && file.size == en.uncompressedSize;
  out.differs = file.present && !compare;
  const auto readAt = [&](uint64_t offset, size_t nbytes, std::string& buf) -> Error {
    buf.resize(nbytes);
    return ReadAt(handle, offset, buf.data(), nbytes, a.path);
  };
  Error readErr;
  // Both sizes must be small, since the record and the inflated data are each held whole in
  // memory. This path needs w.inflater set.
  if (en.compressedSize <= WHOLE_ENTRY_NBYTES && en.uncompressedSize <= WHOLE_ENTRY_NBYTES) {
    const uint64_t span = zip::EntrySpan(en);
    const uint8_t* record = nullptr;
    if (Error e = entryBytes(a, handle, en.offset, span, w, record)) {
      out.damage = e.Text();
      return out;
    }
    if (Error e = zip::ReadEntry(en, record, static_cast<size_t>(span), *w.inflater, w.data)) {
      out.damage = e.Text();
      return out;
    }
    if (compare) out.differs = !sameAsFile(w.data, 0, file, w.chunk, readErr);
  } else {
    uint64_t at = 0;
    Error e = zip::StreamEntry(en, readAt, w.stream, [&](std::string_view piece) -> Error {
      if (compare && !sameAsFile(piece, at, file, w.chunk, readErr)) {
        compare = false;  // the entry itself is still checked to its end
        out.differs = true;
      }
      // Advances for pieces that are not compared as well. Pieces of 100 and 50 bytes are compared
      // at 0 and 100.
      at += piece.size();
      return {};
    });
    if (e) out.damage = e.Text();
  }
  if (readErr) out.differs = true;  // the file could not be read back to compare
  return out;
}
