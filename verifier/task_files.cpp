/*
 * Lists one subfolder of a task's output by relative names and turns such names back into native
 * paths. Both directions use "/" between levels in the relative form.
 */
#include "verifier/task_files.hpp"

#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <utility>

FolderListing ListFolder(const std::string& outputDir, std::string_view name) {
  FolderListing out;
  const std::string root = JoinPath({outputDir, name});
  if (!IsDirectory(root)) return out;
  out.exists = true;
  // With outputDir "out", skip is 4 and "out/qr/1" is kept as "qr/1".
  const size_t skip = outputDir.size() + 1;  // the output folder and its separator
  Error walked = WalkTree(
      root,
      [&](const std::string& path, const EntryInfo* info, const Error& err) -> Error {
        if (info == nullptr || err) {
          // The empty error returned next lets the walk go on, so one unreadable entry is recorded
          // without losing the others.
          out.errors.push_back(err);
          return {};
        }
        if (path == root) return {};
        std::string rel = path.size() > skip ? path.substr(skip) : path;
        // Elsewhere a backslash can be part of a file name and has to stay.
        if constexpr (NATIVE_PATH_STYLE == PathStyle::Windows) {
          for (char& c : rel)
            if (c == '\\') c = '/';
        }
        if (info->isDir)
          out.folders.push_back(std::move(rel));
        else
          out.files.push_back(std::move(rel));
        return {};
      },
      WalkDetail::KindsOnly);
  // An error that ended the walk joins the list; names gathered before it are kept.
  if (walked) out.errors.push_back(walked);
  out.files.shrink_to_fit();  // held to the end: a million names
  return out;
}

std::string NativePath(const std::string& outputDir, std::string_view relative) {
  std::string path = outputDir;
  const char sep = NATIVE_PATH_STYLE == PathStyle::Windows ? '\\' : '/';
  path.push_back(sep);
  for (char c : relative) path.push_back(c == '/' ? sep : c);
  return path;
}
