#include "platform/file_lock.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/native_path.hpp"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#ifdef _WIN32

namespace {

Error lockError(const std::string& path, DWORD code) { return PathError("lock", path, SystemErrorText(code)); }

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
  OVERLAPPED at = {};  // offset 0
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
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

void ReleaseLock(FileLock& lock) {
  if (!lock.IsHeld()) return;
  HANDLE h = reinterpret_cast<HANDLE>(lock.fd);
  OVERLAPPED at = {};
  UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
  lock.fd = -1;
}

#else

Error TryLockFile(const std::string& path, FileLock& out, bool& busy) {
  busy = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return PathError("lock", path, std::strerror(errno));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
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

void ReleaseLock(FileLock& lock) {
  if (!lock.IsHeld()) return;
  ::close(static_cast<int>(lock.fd));  // drops the flock with the last descriptor
  lock.fd = -1;
}

#endif
