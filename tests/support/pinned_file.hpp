#pragma once

// A file that cannot be removed, for the failure rules of deletions: on
// Linux the file system's immutable flag (which stops root too), or without
// the right to set it, a folder without write permission (which stops
// anyone else). Elsewhere, and where neither works, nothing is pinned and
// the caller skips its case.

#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace test_support {

struct PinnedFile {
  std::string path;
  bool immutable = false;  // else its folder was made read-only
  bool pinned = false;
};

// Pins the existing file at path; pinned says whether it worked.
inline PinnedFile PinFile(const std::string& path) {
  PinnedFile pin{path};
#ifdef __linux__
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pin;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags |= FS_IMMUTABLE_FL;
    pin.immutable = pin.pinned = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  if (!pin.pinned && ::geteuid() != 0) {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    pin.pinned = ::chmod(folder.c_str(), 0555) == 0;
  }
#endif
  return pin;
}

// Lets go of a pinned file so that the scratch folder can be cleaned.
inline void UnpinFile(const PinnedFile& pin) {
#ifdef __linux__
  if (!pin.pinned) return;
  if (!pin.immutable) {
    (void)::chmod(pin.path.substr(0, pin.path.find_last_of('/')).c_str(), 0755);
    return;
  }
  const int fd = ::open(pin.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags &= ~FS_IMMUTABLE_FL;
    (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  ::close(fd);
#else
  (void)pin;
#endif
}

}  // namespace test_support
