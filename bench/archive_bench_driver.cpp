// Driver of bench/archive_bench.sh: archives a folder the way the tool does,
// or only walks and reads it (the floor any archiver stands on).
//
//   archive_bench_driver archive FOLDER ZIP
//   archive_bench_driver read FOLDER

#include <cstdio>
#include <string>

#include "generator/archive_folder.hpp"
#include "platform/files.hpp"

namespace {

// The same walk as the archiver, every file read through once on this thread.
Error readAll(const std::string& folder, uint64_t& total) {
  std::string buf(1 << 20, '\0');
  return WalkTree(folder, [&](const std::string& path, const EntryInfo* info, const Error& err) -> Error {
    if (err) return err;
    if (info->isDir) return {};
    FileHandle f;
    if (Error e = OpenForRead(path, f)) return e;
    for (;;) {
      size_t got = 0;
      if (Error e = ReadSome(f, buf.data(), buf.size(), got, path)) {
        (void)Close(f, path);  // only read; the read error is the one to report
        return e;
      }
      if (got == 0) break;
      total += got;
    }
    return Close(f, path);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  Error e;
  if (mode == "archive" && argc == 4) {
    e = ArchiveFolder(argv[2], argv[3]);
  } else if (mode == "read" && argc == 3) {
    uint64_t total = 0;
    e = readAll(argv[2], total);
    std::printf("%llu bytes\n", static_cast<unsigned long long>(total));
  } else {
    std::fprintf(stderr, "usage: %s archive FOLDER ZIP | read FOLDER\n", argv[0]);
    return 2;
  }
  if (e) {
    std::fprintf(stderr, "%s\n", e.Text().c_str());
    return 1;
  }
  return 0;
}
