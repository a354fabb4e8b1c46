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

RemovalError removeError(const std::string& path, DWORD code) { return {"remove", path, SystemErrorText(code)}; }

// A reparse point that stands for another path (a symbolic link, a junction
// or a mounted folder), told by its tag: removed as itself, never entered.
// A reparse point whose tag the listing does not tell (Wine shows a Unix link
// so) is taken for one too: entering it could leave the tree.
bool isLinkEntry(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// DeleteFileW for files and file links, RemoveDirectoryW for folders and
// folder links; a read-only attribute is cleared and the removal tried once
// more. A folder whose last files a virus scanner still holds open (deleted,
// but their names kept until it lets go) is tried again after short pauses.
RemovalError removeOne(const std::string& path, DWORD attributes) {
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

// Reaches the folder at path as ReachRoot and ReachSubfolder say: examined
// by a search for the path itself, whose answer carries the reparse tag.
RemovalError reach(const std::string& path, Reached& reached) {
  reached = Reached::Handled;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(NativeWidePath(path).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  DWORD attributes = 0;
  DWORD tag = 0;
  if (h != INVALID_HANDLE_VALUE) {
    FindClose(h);
    attributes = fd.dwFileAttributes;
    tag = fd.dwReserved0;
  } else {
    const DWORD code = GetLastError();
    if (isMissing(code)) return {};
    // A volume root or a path the search cannot name: its attributes tell.
    attributes = GetFileAttributesW(NativeWidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return removeError(path, GetLastError());
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) tag = IO_REPARSE_TAG_MOUNT_POINT;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || isLinkEntry(attributes, tag)) return removeOne(path, attributes);
  reached = Reached::Folder;
  return {};
}

}  // namespace

RemovalError ReachRoot(RemovalNode& root, bool keepRoot, Reached& reached) {
  (void)keepRoot;  // a mounted folder is a reparse point, removed as itself
  return reach(root.name, reached);
}

RemovalError ReachSubfolder(RemovalNode& node, const RemovalNode& root, Reached& reached) {
  (void)root;
  return reach(NodePath(node), reached);
}

RemovalError ReopenFolder(RemovalNode& node) {
  (void)node;  // nothing held: every call goes by path
  return {};
}

void CloseFolder(RemovalNode& node) { (void)node; }

RemovalError ClearFolderFiles(RemovalNode& node, std::vector<std::string>& subfolders) {
  const std::string path = NodePath(node);
  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern.push_back('\\');
  pattern.push_back('*');
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(NativeWidePath(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (isMissing(code)) return {};
    return {"open", path, SystemErrorText(code)};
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
  RemovalError first;
  if (code != ERROR_NO_MORE_FILES) first = {"readdir", path, SystemErrorText(code)};
  for (const Entry& e : entries) {
    if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !e.link) {
      subfolders.push_back(e.name);
      continue;
    }
    RemovalError err = removeOne(JoinPath({path, e.name}), e.attributes);
    if (err && !first) first = std::move(err);
  }
  return first;
}

RemovalError RemoveEmptyFolder(const RemovalNode& node) {
  const std::string path = NodePath(node);
  const DWORD a = GetFileAttributesW(NativeWidePath(path).c_str());
  return removeOne(path, a == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_DIRECTORY : a);
}

RemovalError ProbeNewEntry(const RemovalNode& node, const std::string& name) {
  const std::string path = JoinPath({NodePath(node), name});
  const std::wstring w = NativeWidePath(path);
  BOOL made = CreateDirectoryW(w.c_str(), nullptr);
  if (!made && GetLastError() == ERROR_ALREADY_EXISTS) {  // a probe of a run killed at this point
    RemoveDirectoryW(w.c_str());
    made = CreateDirectoryW(w.c_str(), nullptr);
  }
  if (!made) return {"mkdir", path, SystemErrorText(GetLastError())};
  if (!RemoveDirectoryW(w.c_str())) return removeError(path, GetLastError());
  return {};
}

Error RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
  if (!MoveFileExW(NativeWidePath(from).c_str(), NativeWidePath(to).c_str(), 0)) {
    return PathError("rename", from, SystemErrorText(GetLastError()));
  }
  return {};
}
