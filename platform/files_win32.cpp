// Windows: the file-system calls of files.hpp through the wide-character
// Win32 API, on the paths that NativeWidePath makes (UTF-16, long-path form
// where needed). The C runtime's and std::filesystem's calls are avoided on
// purpose: several of them still stop at 260 characters.
#include "platform/files.hpp"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dir_entries.hpp"
#include "platform/native_path.hpp"
#include "platform/paths.hpp"

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Largest piece handed to one ReadFile or WriteFile call (their sizes are
// 32-bit).
constexpr size_t IO_CHUNK = size_t{1} << 30;

// FileDispositionInfoEx and its flags (Windows 10 1607 and later), spelled
// out because headers declare them only for new enough target versions.
constexpr auto FILE_DISPOSITION_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD DISPOSITION_DELETE = 0x1;
constexpr DWORD DISPOSITION_POSIX_SEMANTICS = 0x2;
constexpr DWORD DISPOSITION_IGNORE_READONLY = 0x10;
struct DispositionInfoEx {
  DWORD Flags;
};

Error lastError(const char* op, const std::string& path, DWORD code = GetLastError()) {
  return PathError(op, path, SystemErrorText(code));
}

HANDLE handleOf(const FileHandle& f) { return reinterpret_cast<HANDLE>(f.fd); }

bool isMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool isDirectory(const std::wstring& w) {
  DWORD a = GetFileAttributesW(w.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether a reparse point stands for another path (a symbolic link or a
// junction), as opposed to one that holds its own data (a cloud or
// deduplicated file, which is read like any file or folder).
bool isNameSurrogate(const std::wstring& w) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(w.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return true;  // unknown: never descend
  FindClose(h);
  return IsReparseTagNameSurrogate(fd.dwReserved0);
}

// Deletes one file, link or empty folder. POSIX semantics first (NTFS on
// Windows 10 1607 and later): the name goes at once even while another
// program (a virus scanner, a thumbnail cache) still holds the file open, so
// that the folder above can be removed right after. Elsewhere the classic
// deletion, after clearing a read-only attribute. Leaves GetLastError() set
// on failure.
bool deleteEntry(const std::wstring& w, DWORD attributes) {
  HANDLE h = CreateFileW(w.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DispositionInfoEx ex{DISPOSITION_DELETE | DISPOSITION_POSIX_SEMANTICS | DISPOSITION_IGNORE_READONLY};
  bool ok = SetFileInformationByHandle(h, FILE_DISPOSITION_INFO_EX_CLASS, &ex, sizeof ex) != 0;
  if (!ok) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetFileAttributesW(w.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    FILE_DISPOSITION_INFO classic{TRUE};
    ok = SetFileInformationByHandle(h, FileDispositionInfo, &classic, sizeof classic) != 0;
  }
  DWORD code = GetLastError();
  CloseHandle(h);
  SetLastError(code);
  return ok;
}

Error removeTree(const std::string& path) {
  std::wstring w = NativeWidePath(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (isMissing(code)) return {};
    return lastError("remove", path, code);
  }
  bool link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isNameSurrogate(w);
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
    std::vector<std::string> names;
    if (Error e = ListEntryNames(path, names)) return e;
    for (const std::string& name : names) {
      if (Error e = removeTree(JoinPath({path, name}))) return e;
    }
  }
  if (!deleteEntry(w, a)) {
    DWORD code = GetLastError();
    if (isMissing(code)) return {};  // gone meanwhile
    return lastError("remove", path, code);
  }
  return {};
}

Error openHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags, FileHandle& out) {
  HANDLE h = CreateFileW(NativeWidePath(path).c_str(), access, SHARE_ALL, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError("open", path);
  out.fd = reinterpret_cast<intptr_t>(h);
  return {};
}

}  // namespace

bool IsDirectory(const std::string& path) {
  // A link to a folder carries the folder attribute itself.
  return isDirectory(NativeWidePath(path));
}

bool PathExists(const std::string& path) {
  // Opening with no access right follows links and only asks whether the
  // entry is there; folders need the backup-semantics flag.
  HANDLE h = CreateFileW(NativeWidePath(path).c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

Error RemoveAll(const std::string& path) { return removeTree(path); }

Error MakeDir(const std::string& path) {
  if (!CreateDirectoryW(NativeWidePath(path).c_str(), nullptr)) return lastError("mkdir", path);
  return {};
}

Error MakeDirAll(const std::string& path) {
  std::wstring w = NativeWidePath(path);
  while (w.size() > 1 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  if (isDirectory(w)) return {};
  // Go up to the deepest folder that exists, then create downwards.
  const size_t root = NativeRootLength(w);
  std::vector<size_t> ends;
  for (size_t end = w.size(); end > root;) {
    if (isDirectory(w.substr(0, end))) break;
    ends.push_back(end);
    size_t sep = w.find_last_of(L"\\/", end - 1);
    if (sep == std::wstring::npos || sep < root) break;
    end = sep;
    while (end > root && (w[end - 1] == L'\\' || w[end - 1] == L'/')) --end;
  }
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    std::wstring part = w.substr(0, *it);
    if (CreateDirectoryW(part.c_str(), nullptr)) continue;
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && isDirectory(part)) continue;  // made meanwhile
    return lastError("mkdir", path, code);
  }
  return {};
}

Error OpenForRead(const std::string& path, FileHandle& out) {
  return openHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, out);
}

Error OpenRegularForRead(const std::string& path, FileHandle& out) {
  // Opening a device (CON, a COM port: names Windows reserves even with an
  // extension, unless the path has the long-path form) or a named pipe
  // returns at once; a read of it may wait for input for ever. A disk file
  // is the one type read here (a folder does not open without
  // FILE_FLAG_BACKUP_SEMANTICS).
  FileHandle f;
  if (Error e = OpenForRead(path, f)) return e;
  if (GetFileType(handleOf(f)) != FILE_TYPE_DISK) {
    (void)Close(f, path);
    return PathError("open", path, std::string(NOT_A_REGULAR_FILE));
  }
  out = f;
  return {};
}

// Win32 has no open relative to a folder handle: opens go by path.
Error OpenFolder(const std::string& path, FolderHandle& out) {
  (void)path;
  out.fd = -1;
  return {};
}

void CloseFolder(FolderHandle& folder) { folder.fd = -1; }

Error OpenForReadIn(const FolderHandle& folder, const char* name, const std::string& path, FileHandle& out) {
  (void)folder;
  (void)name;
  return OpenForRead(path, out);
}

Error OpenRegularForReadIn(const FolderHandle& folder, const char* name, const std::string& path, FileHandle& out,
                           uint64_t* size) {
  (void)folder;
  (void)name;
  FileHandle f;
  if (Error e = OpenRegularForRead(path, f)) return e;
  if (size != nullptr) {
    if (Error e = FileSize(f, *size, path)) {
      (void)Close(f, path);
      return e;
    }
  }
  out = f;
  return {};
}

Error CreateForWrite(const std::string& path, FileHandle& out) {
  // Shared for writing too: two workers may write the same image (a line
  // repeated within one subfolder) at the same moment, with the same bytes.
  return openHandle(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, out);
}

Error ReadSome(FileHandle& f, void* buf, size_t size, size_t& got, const std::string& path) {
  got = 0;
  DWORD n = 0;
  if (!ReadFile(handleOf(f), buf, static_cast<DWORD>(std::min(size, IO_CHUNK)), &n, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE) return {};  // the writing end of a pipe closed: the end
    return lastError("read", path, code);
  }
  got = n;
  return {};
}

Error ReadAt(FileHandle& f, uint64_t offset, void* buf, size_t size, const std::string& path) {
  char* p = static_cast<char*>(buf);
  while (size > 0) {
    // An offset in an OVERLAPPED on a synchronous handle reads there; the
    // handle's own position is moved but nothing here uses it.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!ReadFile(handleOf(f), p, static_cast<DWORD>(std::min(size, IO_CHUNK)), &n, &at)) {
      DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) return PathError("read", path, "unexpected end of file");
      return lastError("read", path, code);
    }
    if (n == 0) return PathError("read", path, "unexpected end of file");
    p += n;
    size -= n;
    offset += n;
  }
  return {};
}

Error FileSize(FileHandle& f, uint64_t& size, const std::string& path) {
  LARGE_INTEGER n;
  if (!GetFileSizeEx(handleOf(f), &n)) return lastError("stat", path);
  size = static_cast<uint64_t>(n.QuadPart);
  return {};
}

Error WriteAll(FileHandle& f, const void* buf, size_t size, const std::string& path) {
  const char* p = static_cast<const char*>(buf);
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(handleOf(f), p, static_cast<DWORD>(std::min(size, IO_CHUNK)), &n, nullptr)) {
      return lastError("write", path);
    }
    if (n == 0) return lastError("write", path, ERROR_WRITE_FAULT);
    p += n;
    size -= n;
  }
  return {};
}

Error Close(FileHandle& f, const std::string& path) {
  if (!f.IsOpen()) return {};
  bool ok = CloseHandle(handleOf(f)) != 0;
  f.fd = -1;
  if (!ok) return lastError("close", path);
  return {};
}

Error WriteWholeFile(const std::string& path, const void* data, size_t size, unsigned perm) {
  (void)perm;  // Windows files get normal attributes
  FileHandle f;
  if (Error e = CreateForWrite(path, f)) return e;
  Error werr = WriteAll(f, data, size, path);
  Error cerr = Close(f, path);
  if (werr) return werr;
  return cerr;
}

Error HidePath(const std::string& path) {
  const std::wstring w = NativeWidePath(path);
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError("hide", path);
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0) return {};
  // FILE_ATTRIBUTE_NORMAL is valid only alone.
  if (!SetFileAttributesW(w.c_str(), (attributes & ~DWORD{FILE_ATTRIBUTE_NORMAL}) | FILE_ATTRIBUTE_HIDDEN))
    return lastError("hide", path);
  return {};
}

Error RenameReplacing(const std::string& from, const std::string& to) {
  if (!MoveFileExW(NativeWidePath(from).c_str(), NativeWidePath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return lastError("rename", from);
  return {};
}

bool ExamineEntry(const std::string& path, EntryInfo& info, Error& err) {
  std::wstring w = NativeWidePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) {
    err = lastError("lstat", path);
    return false;
  }
  const DWORD a = data.dwFileAttributes;
  info.isLink = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isNameSurrogate(w);
  info.isDir = !info.isLink && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !info.isLink && !info.isDir;
  info.size = info.isRegular ? (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow : 0;
  info.sizeKnown = info.isRegular;
  return true;
}

namespace {

// Lists a folder through FindFirstFileExW; calls each(find data) for every
// entry but "." and "..".
template <typename Each>
Error listFolder(const std::string& path, Each each) {
  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
      !(pattern.size() == 2 && pattern[1] == ':')) {
    pattern.push_back('\\');
  }
  pattern.push_back('*');
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(NativeWidePath(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {};  // an empty volume root lists nothing at all
    return lastError("open", path, code);
  }
  do {
    const std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") each(fd);
  } while (FindNextFileW(h, &fd));
  DWORD code = GetLastError();
  FindClose(h);
  if (code != ERROR_NO_MORE_FILES) return lastError("readdir", path, code);
  return {};
}

}  // namespace

Error ListEntryNames(const std::string& path, std::vector<std::string>& names, std::vector<char>* /*kinds*/) {
  return listFolder(path, [&](const WIN32_FIND_DATAW& fd) { names.push_back(WideToUtf8(fd.cFileName)); });
}

struct ExamineAhead {};

ListedFolder::ListedFolder() = default;
ListedFolder::~ListedFolder() = default;

void StartExaminingAhead(ListedFolder& /*listing*/, WalkDetail /*detail*/) {}

void SetExamineAheadMode(ExamineAheadMode /*mode*/) {}

Error ListFolderEntries(const std::string& path, WalkDetail /*detail*/, ListedFolder& out) {
  // The listing tells each entry's attributes, size and reparse tag: nothing
  // is opened or queried one entry at a time.
  return listFolder(path, [&](const WIN32_FIND_DATAW& fd) {
    out.names.push_back(WideToUtf8(fd.cFileName));
    EntryInfo info;
    const DWORD a = fd.dwFileAttributes;
    // dwReserved0 holds the reparse tag when the entry is a reparse point.
    info.isLink = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(fd.dwReserved0);
    info.isDir = !info.isLink && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.isRegular = !info.isLink && !info.isDir;
    info.size = info.isRegular ? (uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow : 0;
    info.sizeKnown = info.isRegular;
    out.kinds.push_back(info.isDir ? 'd' : info.isLink ? 'l' : 'f');
    out.infos.push_back(info);
  });
}

bool ExamineListed(ListedFolder& listing, size_t pos, WalkDetail /*detail*/, const std::string& /*childPath*/,
                   EntryInfo& info, Error& /*err*/) {
  info = listing.infos[listing.order[pos]];
  return true;
}
