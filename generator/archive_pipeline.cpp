#include "generator/archive_pipeline.hpp"

#include "formats/deflate/deflate.hpp"
#include "formats/zip/zip_writer.hpp"

namespace {

// Compressed-bytes buffers that grew past this after a large entry are given back.
constexpr size_t KEEP_BUFFER_BYTES = 256 * 1024;

void trim(std::string& s) {
  if (s.capacity() > KEEP_BUFFER_BYTES) std::string().swap(s);
}

}  // namespace

EntryPipeline::EntryPipeline(zip::Writer& w) : w_(w) {}

EntryPipeline::~EntryPipeline() { closeFolder(); }

void EntryPipeline::closeFolder() {
  if (folderOpen_) CloseFolder(folder_);
  folderOpen_ = false;
}

void EntryPipeline::EnterFolder(const std::string& path) {
  closeFolder();
  // Without a handle (the platform opens by path, or the folder cannot be
  // opened), its files are opened by their paths.
  FolderHandle handle;
  if (OpenFolder(path, handle)) return;
  if (handle.fd < 0) {
    CloseFolder(handle);
    return;
  }
  folder_ = handle;
  folderPath_ = path;
  folderOpen_ = true;
}

Error EntryPipeline::AddCompressed(std::string_view name, uint32_t crc, uint64_t size, std::string_view compressed) {
  if (failed_) return failed_;
  if (Error e = zip::AddCompressedEntry(w_, name, crc, size, compressed.data(), compressed.size())) failed_ = e;
  return failed_;
}

Error EntryPipeline::Add(std::string_view path, std::string_view name, bool sizeKnown, uint64_t size,
                         bool regularFile) {
  if (failed_) return failed_;
  path_.assign(path);
  const size_t at = folderPath_.size() + 1;
  const bool inFolder = folderOpen_ && path.size() > at && path.starts_with(folderPath_) &&
                        path[folderPath_.size()] == '/' && path.find('/', at) == std::string_view::npos;
  FileHandle f;
  Error e = inFolder ? OpenForReadIn(folder_, path_.c_str() + at, path_, f) : OpenForRead(path_, f);
  if (!e) {
    e = addFile(f, path_, name, sizeKnown && regularFile, size);
    (void)Close(f, path_);  // only read; an error above is the one to report
  }
  trim(out_);
  if (e) failed_ = e;
  return e;
}

Error EntryPipeline::addFile(FileHandle& f, const std::string& path, std::string_view name, bool sizeKnown,
                             uint64_t size) {
  // in_ holds the file's first bytes, up to one more than the whole-entry
  // bound: filling it means the file is larger and streams.
  const size_t room = WHOLE_ENTRY_MAX_BYTES + 1;
  if (in_.size() < room) in_.resize(room);
  size_t held = 0;
  for (;;) {
    if (held == room) return streamRest(f, path, name, held);
    size_t n = 0;
    if (Error e = ReadSome(f, in_.data() + held, room - held, n, path)) return e;
    if (n == 0) break;
    held += n;
    // A read that stops short of the request has met the end only when the
    // size the walk saw says so; otherwise the next read tells.
    if (sizeKnown && held == size && held < room) break;
  }
  if (!whole_) whole_ = std::make_unique<deflate_codec::WholeDeflate>(ARCHIVE_LEVEL);
  if (!whole_->Compress(in_.data(), held, out_)) return Error("deflate " + path + ": out of memory");
  return zip::AddCompressedEntry(w_, name, deflate_codec::Crc32(0, in_.data(), held), held, out_.data(), out_.size());
}

Error EntryPipeline::streamRest(FileHandle& f, const std::string& path, std::string_view name, size_t held) {
  if (!stream_) stream_ = std::make_unique<deflate_codec::RawDeflate>(ARCHIVE_LEVEL);
  stream_->Reset();
  uint32_t crc = 0;
  uint64_t size = 0;
  uint64_t compressedSize = 0;
  // Compresses one piece (finish: the last, possibly empty) and writes what
  // comes out.
  auto feed = [&](const char* data, size_t n, bool finish) -> Error {
    crc = deflate_codec::Crc32(crc, data, n);
    size += n;
    out_.clear();
    if (!stream_->Feed(data, n, finish, out_)) return Error("deflate " + path + ": out of memory");
    compressedSize += out_.size();
    return zip::WriteCompressed(w_, out_.data(), out_.size());
  };
  Error e = zip::BeginEntry(w_, name);
  if (!e) e = feed(in_.data(), held, false);
  while (!e) {
    size_t n = 0;
    if ((e = ReadSome(f, in_.data(), WHOLE_ENTRY_MAX_BYTES, n, path))) break;
    if (n == 0) {
      if (!(e = feed(nullptr, 0, true))) e = zip::EndEntry(w_, crc, size, compressedSize);
      break;
    }
    e = feed(in_.data(), n, false);
  }
  return e;
}
