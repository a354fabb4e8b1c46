#include "platform/files.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dir_entries.hpp"
#include "platform/paths.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/native_path.hpp"

// POSIX systems. Windows builds take these calls from files_win32.cpp.

namespace fs = std::filesystem;

namespace {

Error errnoError(const char* op, const std::string& path, int err) { return PathError(op, path, std::strerror(err)); }

Error codeError(const char* op, const std::string& path, const std::error_code& ec) {
  return PathError(op, path, ec.message());
}

std::string u8(const fs::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

bool PathExists(const std::string& path) {
  std::error_code ec;
  (void)fs::status(NativeFsPath(path), ec);
  return !ec;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Error RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(NativeFsPath(path), ec);
  if (ec) return codeError("remove", path, ec);
  return {};
}

Error MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return errnoError("mkdir", path, errno);
  return {};
}

Error MakeDirAll(const std::string& path) {
  if (IsDirectory(path)) return {};
  // Parents first, each with mode 0755 (std::filesystem would use 0777).
  const fs::path p = NativeFsPath(path);
  const fs::path parent = p.parent_path();
  if (!parent.empty() && parent != p) {
    if (Error e = MakeDirAll(u8(parent))) return e;
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    const int err = errno;
    if (err == EEXIST && IsDirectory(path)) return {};  // made meanwhile
    return errnoError("mkdir", path, err);
  }
  return {};
}

namespace {

// Opens name relative to dirFd (AT_FDCWD: name is a path) for reading.
// Without O_NOATIME, the first read of a file written since its last read
// (every image the archiver packs) updates its access time, which makes the
// inode dirty: a journal write per file. The kernel allows the flag only to
// the file's owner (or a privileged process); anyone else's file is opened
// without it. Returns the descriptor, or -1 with errno set.
int openAt(int dirFd, const char* name, int flags) {
  int fd = ::openat(dirFd, name, flags | O_RDONLY | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::openat(dirFd, name, flags | O_RDONLY | O_CLOEXEC);
  return fd;
}

Error openForReadAt(int dirFd, const char* name, const std::string& path, FileHandle& out) {
  const int fd = openAt(dirFd, name, 0);
  if (fd < 0) return errnoError("open", path, errno);
  out.fd = fd;
  return {};
}

// As openForReadAt, for a regular file only. O_NONBLOCK makes the open of a
// FIFO (or of a device that waits for a line or a medium) return at once;
// fstat then tells what was opened. A regular file's reads ignore the flag on
// the file systems we know, so it stays set: clearing it would cost a call
// per file (a million images read back). A read that says EAGAIN all the same
// (a file system that honours the flag) clears it and is repeated
// (readAgainBlocking). One open waits on a regular file too: that of a file
// on which another process holds a write lease (an NFS server's delegation),
// until the lease is broken; with O_NONBLOCK it fails with EWOULDBLOCK
// instead, and only a regular file can carry a lease, so the open is then
// repeated without the flag. size (when not null): the file's size, from the
// same fstat.
Error openRegularAt(int dirFd, const char* name, const std::string& path, FileHandle& out, uint64_t* size) {
  int fd = openAt(dirFd, name, O_NONBLOCK);
  if (fd < 0 && errno == EWOULDBLOCK) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
      fd = openAt(dirFd, name, 0);
    } else {
      errno = EWOULDBLOCK;
    }
  }
  if (fd < 0) return errnoError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    (void)::close(fd);
    return errnoError("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    (void)::close(fd);
    return PathError("open", path, std::string(NOT_A_REGULAR_FILE));
  }
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  out.fd = fd;
  return {};
}

}  // namespace

Error HidePath(const std::string& path) {
  (void)path;
  return {};
}

Error OpenForRead(const std::string& path, FileHandle& out) { return openForReadAt(AT_FDCWD, path.c_str(), path, out); }

Error OpenRegularForRead(const std::string& path, FileHandle& out) {
  return openRegularAt(AT_FDCWD, path.c_str(), path, out, nullptr);
}

Error OpenFolder(const std::string& path, FolderHandle& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errnoError("open", path, errno);
  out.fd = fd;
  return {};
}

void CloseFolder(FolderHandle& folder) {
  if (folder.fd >= 0) (void)::close(static_cast<int>(folder.fd));
  folder.fd = -1;
}

Error OpenForReadIn(const FolderHandle& folder, const char* name, const std::string& path, FileHandle& out) {
  if (folder.fd < 0) return OpenForRead(path, out);
  return openForReadAt(static_cast<int>(folder.fd), name, path, out);
}

Error OpenRegularForReadIn(const FolderHandle& folder, const char* name, const std::string& path, FileHandle& out,
                           uint64_t* size) {
  if (folder.fd < 0) return openRegularAt(AT_FDCWD, path.c_str(), path, out, size);
  return openRegularAt(static_cast<int>(folder.fd), name, path, out, size);
}

Error CreateForWrite(const std::string& path, FileHandle& out) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errnoError("open", path, errno);
  out.fd = fd;
  return {};
}

namespace {

// After a read of fd failed with EAGAIN: true when fd had O_NONBLOCK (a
// file opened by OpenRegularForRead) and no longer has it, so the read can be
// repeated and waits as a read of a regular file does. Threads that read
// through one handle may each clear it; the flag is the same for all.
bool readAgainBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) == 0) return false;
  return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

Error ReadSome(FileHandle& f, void* buf, size_t size, size_t& got, const std::string& path) {
  got = 0;
  for (;;) {
    ssize_t n = ::read(static_cast<int>(f.fd), buf, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && readAgainBlocking(static_cast<int>(f.fd))) continue;
      return errnoError("read", path, errno);
    }
    got = static_cast<size_t>(n);
    return {};
  }
}

Error ReadAt(FileHandle& f, uint64_t offset, void* buf, size_t size, const std::string& path) {
  char* p = static_cast<char*>(buf);
  while (size > 0) {
    ssize_t n = ::pread(static_cast<int>(f.fd), p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && readAgainBlocking(static_cast<int>(f.fd))) continue;
      return errnoError("read", path, errno);
    }
    if (n == 0) return PathError("read", path, "unexpected end of file");
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Error FileSize(FileHandle& f, uint64_t& size, const std::string& path) {
  struct stat st;
  if (::fstat(static_cast<int>(f.fd), &st) != 0) return errnoError("stat", path, errno);
  size = static_cast<uint64_t>(st.st_size);
  return {};
}

Error WriteAll(FileHandle& f, const void* buf, size_t size, const std::string& path) {
  const char* p = static_cast<const char*>(buf);
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(f.fd), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoError("write", path, errno);
    }
    if (n == 0) return errnoError("write", path, EIO);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Error Close(FileHandle& f, const std::string& path) {
  if (!f.IsOpen()) return {};
  int rc = ::close(static_cast<int>(f.fd));
  f.fd = -1;
  if (rc != 0) return errnoError("close", path, errno);
  return {};
}

Error WriteWholeFile(const std::string& path, const void* data, size_t size, unsigned perm) {
  FileHandle f;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
  if (fd < 0) return errnoError("open", path, errno);
  f.fd = fd;
  Error werr = WriteAll(f, data, size, path);
  Error cerr = Close(f, path);
  if (werr) return werr;
  return cerr;
}

Error RenameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errnoError("rename", from, errno);
  return {};
}

bool ExamineEntry(const std::string& path, EntryInfo& info, Error& err) {
  // One lstat gives the kind and the size: the walk of a folder of a million
  // images makes one call per entry.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    err = errnoError("lstat", path, errno);
    return false;
  }
  EntryInfoFromStat(st, info);
  return true;
}

Error ListEntryNames(const std::string& path, std::vector<std::string>& names, std::vector<char>* kinds) {
  // The walk's own listing (listed_folder.cpp), without its examination.
  ListedFolder listing;
  Error err = ListFolderEntries(path, WalkDetail::KindsOnly, listing);
  for (std::string& name : listing.names) names.push_back(std::move(name));
  if (kinds != nullptr) kinds->insert(kinds->end(), listing.kinds.begin(), listing.kinds.end());
  return err;
}

#endif  // !_WIN32

// The walk, shared by all platforms.

namespace {

Error walkEntry(const std::string& path, const EntryInfo& info, const WalkFn& fn, WalkDetail detail) {
  if (!info.isDir) return fn(path, &info, Error());
  ListedFolder listing;
  Error listErr = ListFolderEntries(path, detail, listing);
  const std::vector<std::string>& names = listing.names;
  // Byte order of the UTF-8 names, whatever order the system lists them in
  // (Windows and Wine list them without regard to case).
  std::vector<size_t>& order = listing.order;
  order.resize(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
  if (Error e = fn(path, &info, listErr)) return e;
  if (listErr) return {};
  StartExaminingAhead(listing, detail);
  // Every entry's path is the folder's joined path and its name: the join is
  // made once per folder (a name from a listing holds no separator and is
  // never "." or "..", so joining it cleans nothing).
  std::string prefix = JoinPath({path, "x"});
  prefix.pop_back();
  std::string child;
  for (size_t pos = 0; pos < order.size(); ++pos) {
    child.assign(prefix).append(names[order[pos]]);
    EntryInfo childInfo;
    Error err;
    if (!ExamineListed(listing, pos, detail, child, childInfo, err)) {
      if (Error e = fn(child, nullptr, err)) return e;
      continue;
    }
    if (Error e = walkEntry(child, childInfo, fn, detail)) return e;
  }
  return {};
}

}  // namespace

Error WalkTree(const std::string& root, const WalkFn& fn, WalkDetail detail) {
  EntryInfo info;
  Error err;
  if (!ExamineEntry(root, info, err)) return fn(root, nullptr, err);
  // A link (or a Windows junction) given as the root is followed, as
  // command-line tools do with a link named as their argument; links below
  // the root are still visited as themselves.
  if (info.isLink && IsDirectory(root)) info = EntryInfo{.isDir = true};
  return walkEntry(root, info, fn, detail);
}
