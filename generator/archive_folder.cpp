#include "generator/archive_folder.hpp"

#include "formats/zip/zip_writer.hpp"
#include "generator/spill_index.hpp"
#include "layout/task_layout.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <memory>
#include <optional>

namespace {

constexpr char NATIVE_SEPARATOR = NATIVE_PATH_STYLE == PathStyle::Windows ? '\\' : '/';

// What the walk puts in front of every item below folder, and the entry
// name's first level. Computed once per archive.
struct NameRule {
  std::string walkRoot;    // the folder as the walk was given it
  std::string itemStart;   // children's paths start with this
  std::string firstLevel;  // folder's own name with "/", or empty
};

NameRule makeRule(const std::string& folder) {
  NameRule r;
  r.walkRoot = folder;
  std::string clean = CleanPath(folder);
  if (clean != ".") {
    r.itemStart = clean;
    if (r.itemStart.back() != NATIVE_SEPARATOR) r.itemStart += NATIVE_SEPARATOR;
  }
  std::string_view base = BaseName(clean);
  if (!base.empty() && base != "." && base != "..") {
    r.firstLevel.assign(base);
    r.firstLevel += '/';
  }
  return r;
}

// Writes the entry name of itemPath into out; false when it lies outside.
bool entryName(const NameRule& r, std::string_view itemPath, std::string& out) {
  out = r.firstLevel;
  if (itemPath == r.walkRoot) {
    // The folder itself is a file: its own name alone.
    if (!out.empty()) out.pop_back();
    return !out.empty();
  }
  if (itemPath.substr(0, r.itemStart.size()) != r.itemStart || itemPath.size() == r.itemStart.size()) {
    return false;
  }
  size_t from = out.size();
  out.append(itemPath.substr(r.itemStart.size()));
  if constexpr (NATIVE_SEPARATOR != '/') {
    // Only the platform's separator is a level break; elsewhere a backslash is
    // part of a file name and stays.
    for (size_t i = from; i < out.size(); ++i) {
      if (out[i] == NATIVE_SEPARATOR) out[i] = '/';
    }
  }
  return true;
}

// The part of an entry name below the folder ("1/A1.png" of "qr/1/A1.png");
// empty for the folder itself.
std::string_view belowFolder(const NameRule& r, std::string_view name) {
  return name.size() > r.firstLevel.size() ? name.substr(r.firstLevel.size()) : std::string_view();
}

}  // namespace

std::string EntryNameBelow(const std::string& folder, std::string_view itemPath) {
  std::string name;
  if (!entryName(makeRule(folder), itemPath, name)) name.clear();
  return name;
}

Error ArchiveFolder(const std::string& folder, const std::string& archivePath, ImageSpill* spill,
                    ArchiveCounts* counts) {
  zip::Writer w;
  if (Error e = zip::Create(w, archivePath)) return e;

  Error err;
  {
    EntryPipeline pipeline(w);
    const NameRule rule = makeRule(folder);
    std::string name;
    auto index = std::make_unique<SpillIndex>();
    InitSpillIndex(*index, spill);
    SpilledEntry ready;
    ArchiveCounts counted;
    // One lstat per item: its size (and, on POSIX systems, its time) tells
    // whether a spilled entry still matches the file, and where a read of it
    // ends. It costs far less than the open it spares.
    err = WalkTree(folder, [&](const std::string& path, const EntryInfo* info, const Error& walkErr) -> Error {
      if (walkErr) return walkErr;  // missing folder, unlistable folder, unexaminable item
      if (info->isDir) {
        pipeline.EnterFolder(path);
        return {};
      }
      if (!entryName(rule, path, name)) return Error("archive " + path + ": not below " + folder);
      // A file this run wrote in image subfolder k ("{k}/{file}" below the
      // folder, as the entry name says) and nobody changed since: its entry is
      // ready.
      std::optional<ImageFolderItem> item;
      if (spill != nullptr && info->isRegular && info->sizeKnown &&
          (item = ParseImageFolderItem(belowFolder(rule, name))) &&
          FindSpilledEntry(*index, item->subfolder, item->file, ready) && ready.size == info->size &&
          (!ready.timeKnown || !info->timeKnown || ready.mtimeNs == info->mtimeNs)) {
        ++counted.fromSpill;
        return pipeline.AddCompressed(name, ready.crc, ready.size, ready.compressed);
      }
      ++counted.readBack;
      return pipeline.Add(path, name, info->sizeKnown, info->size, info->isRegular);
    });
    if (counts != nullptr) *counts = counted;
  }
  if (!err) err = zip::Finish(w);
  if (err) {
    zip::Abandon(w);
    (void)RemoveAll(archivePath);  // best effort: the error above is the one to report
  }
  return err;
}
