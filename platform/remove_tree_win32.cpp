// Windows: the calls under RemoveTree through the wide-character Win32 API,
// on the paths NativeWidePath makes (long-path form where needed).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/native_path.hpp"
#include "platform/paths.hpp"
#include "platform/remove_tree.hpp"
#include "platform/remove_tree_os.hpp"

namespace {

bool isMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

Error removeError(const std::string& path, DWORD code) { return PathError("remove", path, SystemErrorText(code)); }

// A reparse point that stands for another path (a symbolic link or a
// junction), told by its tag: removed as itself, never entered.
bool isLinkEntry(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

// DeleteFileW for files and file links, RemoveDirectoryW for folders and
// folder links; a read-only attribute is cleared and the removal tried once
// more. A folder whose last files a virus scanner still holds open (deleted,
// but their names kept until it lets go) is tried again after short pauses.
Error removeOne(const std::string& path, DWORD attributes) {
  const std::wstring w = NativeWidePath(path);
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  auto once = [&] { return folder ? RemoveDirectoryW(w.c_str()) != 0 : DeleteFileW(w.c_str()) != 0; };
  if (once()) return {};
  DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(w.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (once()) return {};
    code = GetLastError();
  }
  for (DWORD pause_ms = 10; folder && code == ERROR_DIR_NOT_EMPTY && pause_ms <= 160; pause_ms *= 2) {
    Sleep(pause_ms);
    if (once()) return {};
    code = GetLastError();
  }
  if (isMissing(code)) return {};
  return removeError(path, code);
}

}  // namespace

Error ExamineRemovalRoot(const std::string& path, RootKind& kind) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(NativeWidePath(path).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (isMissing(code)) {
      kind = RootKind::Missing;
      return {};
    }
    // A volume root or a path the search cannot name: its attributes tell.
    const DWORD a = GetFileAttributesW(NativeWidePath(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return removeError(path, GetLastError());
    kind = (a & FILE_ATTRIBUTE_DIRECTORY) != 0 && (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ? RootKind::Folder
                                                                                          : RootKind::Other;
    return {};
  }
  FindClose(h);
  const bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  kind = folder && !isLinkEntry(fd.dwFileAttributes, fd.dwReserved0) ? RootKind::Folder : RootKind::Other;
  return {};
}

Error ClearFolderFiles(const std::string& path, std::vector<std::string>& subfolders) {
  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern.push_back('\\');
  pattern.push_back('*');
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(NativeWidePath(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (isMissing(code)) return {};
    return PathError("open", path, SystemErrorText(code));
  }
  // The whole listing first, then the removals, as on other systems.
  struct Entry {
    std::string name;
    DWORD attributes;
    bool link;
  };
  std::vector<Entry> entries;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({WideToUtf8(name), fd.dwFileAttributes, isLinkEntry(fd.dwFileAttributes, fd.dwReserved0)});
  } while (FindNextFileW(h, &fd));
  const DWORD code = GetLastError();
  FindClose(h);
  Error first;
  if (code != ERROR_NO_MORE_FILES) first = PathError("readdir", path, SystemErrorText(code));
  for (const Entry& e : entries) {
    if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !e.link) {
      subfolders.push_back(e.name);
      continue;
    }
    Error err = removeOne(JoinPath({path, e.name}), e.attributes);
    if (err && !first) first = std::move(err);
  }
  return first;
}

Error RemoveEmptyFolder(const std::string& path) {
  const DWORD a = GetFileAttributesW(NativeWidePath(path).c_str());
  return removeOne(path, a == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_DIRECTORY : a);
}

Error RemoveNonFolder(const std::string& path) {
  const DWORD a = GetFileAttributesW(NativeWidePath(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return isMissing(code) ? Error() : removeError(path, code);
  }
  return removeOne(path, a);
}

Error RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
  if (!MoveFileExW(NativeWidePath(from).c_str(), NativeWidePath(to).c_str(), 0)) {
    return PathError("rename", from, SystemErrorText(GetLastError()));
  }
  return {};
}
