#include "verifier/archive_index.hpp"

#include "verifier/task_files.hpp"

ArchiveIndex LoadArchive(const std::string& outputDir, const std::string& name) {
  ArchiveIndex a;
  a.name = name;
  a.path = NativePath(outputDir, name);
  FileHandle f;
  if (OpenForRead(a.path, f)) {
    a.exists = PathExists(a.path);
    if (a.exists) a.problem = "无法打开";
    return a;
  }
  a.exists = true;
  uint64_t size = 0;
  Error e = FileSize(f, size, a.path);
  if (!e) {
    e = zip::ReadDirectory(
        size,
        [&](uint64_t offset, size_t nbytes, std::string& out) -> Error {
          out.resize(nbytes);
          return ReadAt(f, offset, out.data(), nbytes, a.path);
        },
        a.entries);
  }
  (void)Close(f, a.path);  // opened only for reading: nothing to lose on close
  if (e) {
    a.problem = e.Text();
    a.entries.clear();
    return a;
  }
  a.usable = true;
  return a;
}

Error ReadArchiveEntry(const ArchiveIndex& a, size_t i, FileHandle& handle, deflate_codec::Inflater& inflater,
                       std::string& record, std::string& data) {
  if (!handle.IsOpen()) {
    if (Error e = OpenForRead(a.path, handle)) return e;
  }
  const zip::Entry& en = a.entries[i];
  const uint64_t span = zip::EntrySpan(en);
  record.resize(static_cast<size_t>(span));
  if (Error e = ReadAt(handle, en.offset, record.data(), record.size(), a.path)) return e;
  return zip::ReadEntry(en, reinterpret_cast<const uint8_t*>(record.data()), record.size(), inflater, data);
}
