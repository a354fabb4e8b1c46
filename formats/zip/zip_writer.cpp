#include "formats/zip/zip_writer.hpp"

#include "formats/deflate/deflate.hpp"
#include "formats/zip/zip_records.hpp"
#include "platform/paths.hpp"
#include "platform/spill_file.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zip {

namespace {

// Records a failure (the first one wins) and drops buffered output, so that
// nothing more reaches the file.
Error fail(Writer& w, Error e) {
  if (!w.failed) w.failed = std::move(e);
  w.buffer.clear();
  return w.failed;
}

Error flush(Writer& w) {
  if (w.buffer.empty()) return {};
  if (Error e = WriteAll(w.file, w.buffer.data(), w.buffer.size(), w.path)) return fail(w, std::move(e));
  w.buffer.clear();
  return {};
}

// Writes what the buffer holds once it is full; small records simply go into
// the buffer first and are counted by the caller.
Error flushIfFull(Writer& w) {
  if (w.buffer.size() >= OUTPUT_BUFFER_BYTES) return flush(w);
  return {};
}

Error writerError(Writer& w, const std::string& what) { return fail(w, Error("zip " + w.path + ": " + what)); }

// The folder the archive lies in, where its spill goes.
std::string folderOf(const std::string& path) {
  const std::string folder = path.substr(0, path.size() - BaseName(path).size());
  return folder.empty() ? "." : folder;
}

// Moves the central directory records made so far to the spill (made at the
// first call); without a spill file they stay in memory.
Error spillCentral(Writer& w) {
  if (!w.spillTried) {
    w.spillTried = true;
    (void)CreateSpillFile(folderOf(w.path), w.centralSpill, w.centralSpillPath);
  }
  if (!w.centralSpill.IsOpen()) return {};
  if (Error e = WriteAll(w.centralSpill, w.central.data(), w.central.size(), w.centralSpillPath))
    return fail(w, std::move(e));
  w.centralSpilled += w.central.size();
  w.central.clear();
  return {};
}

// Appends the spilled records to the archive, behind the last entry.
Error copySpilledCentral(Writer& w) {
  if (w.centralSpilled == 0) return {};
  if (Error e = flush(w)) return e;
  std::string chunk(CENTRAL_SPILL_BYTES, '\0');
  for (uint64_t at = 0; at < w.centralSpilled;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), w.centralSpilled - at));
    if (Error e = ReadAt(w.centralSpill, at, chunk.data(), n, w.centralSpillPath)) return fail(w, std::move(e));
    if (Error e = WriteAll(w.file, chunk.data(), n, w.path)) return fail(w, std::move(e));
    at += n;
  }
  w.offset += w.centralSpilled;
  return {};
}

void closeSpill(Writer& w) {
  if (w.centralSpill.IsOpen()) (void)Close(w.centralSpill, w.centralSpillPath);  // closing deletes it
}

}  // namespace

bool NeedsUtf8Flag(std::string_view name) {
  bool nonAscii = false;
  for (size_t i = 0; i < name.size();) {
    if (static_cast<unsigned char>(name[i]) < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t len =
        Utf8SequenceLength(reinterpret_cast<const unsigned char*>(name.data()) + i, name.size() - i, &cp);
    if (len == 0) return false;  // raw bytes of another code page: no claim about them
    nonAscii = true;
    i += len;
  }
  return nonAscii;
}

Error Create(Writer& w, const std::string& path) {
  w = Writer();
  w.path = path;
  if (Error e = CreateForWrite(path, w.file)) {
    w.failed = e;
    return e;
  }
  w.buffer.reserve(OUTPUT_BUFFER_BYTES + 1024);
  return {};
}

Error BeginEntry(Writer& w, std::string_view name) {
  if (w.failed) return w.failed;
  if (w.inEntry) return writerError(w, "entry started before the previous one ended");
  if (name.size() > MAX16) return writerError(w, "entry name longer than 65535 bytes");
  CentralRecord rec;
  rec.nameSize = static_cast<uint16_t>(name.size());
  rec.flags = FLAG_DATA_DESCRIPTOR | (NeedsUtf8Flag(name) ? FLAG_UTF8 : 0);
  if ((rec.flags & FLAG_UTF8) != 0 && name.size() > MAX_UTF8_NAME_BYTES)
    return writerError(w, "UTF-8 entry name longer than " + std::to_string(MAX_UTF8_NAME_BYTES) + " bytes");
  rec.localHeaderOffset = w.offset;
  w.current = rec;
  w.currentName.assign(name);
  ++w.entries;

  size_t before = w.buffer.size();
  AppendLocalHeader(w.buffer, name, rec.flags);
  w.offset += w.buffer.size() - before;
  w.entryDataStart = w.offset;
  w.inEntry = true;
  return flushIfFull(w);
}

Error WriteCompressed(Writer& w, const void* data, size_t size) {
  if (w.failed) return w.failed;
  if (!w.inEntry) return writerError(w, "compressed data outside an entry");
  if (w.buffer.size() + size <= OUTPUT_BUFFER_BYTES) {
    w.buffer.append(static_cast<const char*>(data), size);
  } else {
    // Too much for the buffer: empty it and write the bytes straight through.
    if (Error e = flush(w)) return e;
    if (size < OUTPUT_BUFFER_BYTES) {
      w.buffer.append(static_cast<const char*>(data), size);
    } else if (Error e = WriteAll(w.file, data, size, w.path)) {
      return fail(w, std::move(e));
    }
  }
  w.offset += size;
  return {};
}

Error EndEntry(Writer& w, uint32_t crc, uint64_t uncompressedSize, uint64_t compressedSize) {
  if (w.failed) return w.failed;
  if (!w.inEntry) return writerError(w, "entry ended that was not started");
  if (compressedSize != w.offset - w.entryDataStart) {
    return writerError(w, "compressed size does not match the bytes written");
  }
  CentralRecord& rec = w.current;
  rec.crc = crc;
  rec.compressedSize = compressedSize;
  rec.uncompressedSize = uncompressedSize;
  size_t before = w.buffer.size();
  AppendDataDescriptor(w.buffer, crc, compressedSize, uncompressedSize);
  w.offset += w.buffer.size() - before;
  w.inEntry = false;
  AppendCentralHeader(w.central, rec, w.currentName);
  if (w.central.size() >= CENTRAL_SPILL_BYTES) {
    if (Error e = spillCentral(w)) return e;
  }
  return flushIfFull(w);
}

Error AddEntry(Writer& w, std::string_view name, const void* data, size_t size, int level) {
  if (w.failed) return w.failed;
  w.scratch.clear();
  if (!deflate_codec::DeflateAll(level, data, size, w.scratch)) return writerError(w, "deflate failed");
  uint32_t crc = deflate_codec::Crc32(0, data, size);
  if (Error e = BeginEntry(w, name)) return e;
  if (Error e = WriteCompressed(w, w.scratch.data(), w.scratch.size())) return e;
  Error e = EndEntry(w, crc, size, w.scratch.size());
  if (w.scratch.capacity() > OUTPUT_BUFFER_BYTES) std::string().swap(w.scratch);
  return e;
}

Error AddCompressedEntry(Writer& w, std::string_view name, uint32_t crc, uint64_t uncompressedSize,
                         const void* compressed, size_t compressedSize) {
  if (Error e = BeginEntry(w, name)) return e;
  if (Error e = WriteCompressed(w, compressed, compressedSize)) return e;
  return EndEntry(w, crc, uncompressedSize, compressedSize);
}

Error Finish(Writer& w) {
  // writerError keeps the error in w.failed, which the next lines return.
  if (!w.failed && w.inEntry) (void)writerError(w, "archive finished inside an entry");
  if (w.failed) {
    Abandon(w);
    return w.failed;
  }
  const uint64_t centralOffset = w.offset;
  if (Error e = copySpilledCentral(w)) {
    Abandon(w);
    return e;
  }
  for (size_t at = 0; at < w.central.size();) {
    const size_t n = std::min(w.central.size() - at, OUTPUT_BUFFER_BYTES);
    w.buffer.append(w.central, at, n);
    w.offset += n;
    at += n;
    if (Error e = flushIfFull(w)) {
      Abandon(w);
      return e;
    }
  }
  const uint64_t centralSize = w.offset - centralOffset;
  AppendEndRecords(w.buffer, w.entries, centralSize, centralOffset, w.offset);
  Error e = flush(w);
  (void)Close(w.file, w.path);  // closing is not looked at; a write error would have shown
  closeSpill(w);
  return e;
}

void Abandon(Writer& w) {
  w.buffer.clear();
  (void)Close(w.file, w.path);
  closeSpill(w);
}

}  // namespace zip
