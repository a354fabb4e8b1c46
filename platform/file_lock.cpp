#include "platform/file_lock.hpp"

#include "platform/files.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/native_path.hpp"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#ifdef _WIN32

namespace {

Error lockError(const std::string& path, DWORD code) { return PathError("lock", path, SystemErrorText(code)); }

// Locks the first byte of an open handle without waiting (exclusive: flags
// LOCKFILE_EXCLUSIVE_LOCK; shared: 0); closes the handle unless the lock is
// taken.
Error lockOpened(HANDLE h, DWORD flags, const std::string& path, FileLock& out, bool& busy) {
  OVERLAPPED at = {};  // offset 0
  if (!LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
      busy = true;
      return {};
    }
    return lockError(path, code);
  }
  out.fd = reinterpret_cast<intptr_t>(h);
  return {};
}

}  // namespace

Error TryLockFile(const std::string& path, FileLock& out, bool& busy) {
  busy = false;
  // No delete sharing: the file cannot be removed (and a second one made in
  // its place) while a run holds it.
  HANDLE h = CreateFileW(NativeWidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // Another holder opened it without delete sharing while it is being
    // deleted, or it is pending deletion: either way someone else has it.
    if (code == ERROR_SHARING_VIOLATION) {
      busy = true;
      return {};
    }
    return lockError(path, code);
  }
  return lockOpened(h, LOCKFILE_EXCLUSIVE_LOCK, path, out, busy);
}

Error TryLockFileShared(const std::string& path, FileLock& out, bool& busy) {
  busy = false;
  HANDLE h = CreateFileW(NativeWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    if (code == ERROR_SHARING_VIOLATION) {  // held by a run, or being deleted
      busy = true;
      return {};
    }
    return lockError(path, code);
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a device or a pipe: no lock file of a run
    CloseHandle(h);
    return PathError("lock", path, std::string(NOT_A_REGULAR_FILE));
  }
  return lockOpened(h, 0, path, out, busy);
}

void ReleaseLock(FileLock& lock) {
  if (!lock.IsHeld()) return;
  HANDLE h = reinterpret_cast<HANDLE>(lock.fd);
  OVERLAPPED at = {};
  UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
  lock.fd = -1;
}

#else

namespace {

// Takes the flock of an open descriptor without waiting; closes it unless
// the lock is taken.
Error lockOpened(int fd, int how, const std::string& path, FileLock& out, bool& busy) {
  int rc;
  do {
    rc = ::flock(fd, how | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      busy = true;
      return {};
    }
    return PathError("lock", path, std::strerror(err));
  }
  out.fd = fd;
  return {};
}

}  // namespace

Error TryLockFile(const std::string& path, FileLock& out, bool& busy) {
  busy = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return PathError("lock", path, std::strerror(errno));
  return lockOpened(fd, LOCK_EX, path, out, busy);
}

Error TryLockFileShared(const std::string& path, FileLock& out, bool& busy) {
  busy = false;
  // Without O_NONBLOCK the open of a FIFO in the lock file's place would
  // wait for a writer for ever; the descriptor is only locked, never read,
  // so the flag may stay.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return {};
    return PathError("lock", path, std::strerror(err));
  }
  struct stat st;
  std::string refused;
  if (::fstat(fd, &st) != 0)
    refused = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    refused = NOT_A_REGULAR_FILE;
  if (!refused.empty()) {
    ::close(fd);
    return PathError("lock", path, refused);
  }
  return lockOpened(fd, LOCK_SH, path, out, busy);
}

void ReleaseLock(FileLock& lock) {
  if (!lock.IsHeld()) return;
  ::close(static_cast<int>(lock.fd));  // drops the flock with the last descriptor
  lock.fd = -1;
}

#endif
