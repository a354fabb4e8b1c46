#include "platform/spill_file.hpp"

#include <atomic>

#ifdef _WIN32
#include <windows.h>

#include "platform/native_path.hpp"
#include "platform/paths.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths.hpp"
#endif

namespace {

// Spill files of one process get numbers in turn, so that their names (where
// they have one) never clash.
std::atomic<uint64_t> spillNumber{0};

}  // namespace

#ifdef _WIN32

Error CreateSpillFile(const std::string& folder, FileHandle& out, std::string& path) {
  path = "spill " + folder;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = ".qrbatch-spill-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(spillNumber.fetch_add(1)) + ".tmp";
    // No sharing: nobody else can open it while it exists; deleted with its
    // last handle, also when the process dies.
    HANDLE h =
        CreateFileW(NativeWidePath(JoinPath({folder, name})).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      out.fd = reinterpret_cast<intptr_t>(h);
      return {};
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      return PathError("create", path, "system error " + std::to_string(code));
    }
  }
  return PathError("create", path, "no free name");
}

bool ModifiedTimeNs(FileHandle& f, int64_t& ns) {
  (void)f;
  ns = 0;
  return false;
}

#else

Error CreateSpillFile(const std::string& folder, FileHandle& out, std::string& path) {
  path = "spill " + folder;
#ifdef O_TMPFILE
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    out.fd = unnamed;
    return {};
  }
#endif
  // No O_TMPFILE here: a fresh name, unlinked as soon as it is open.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = JoinPath({folder, ".qrbatch-spill-" + std::to_string(::getpid()) + "-" +
                                                   std::to_string(spillNumber.fetch_add(1)) + ".tmp"});
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return PathError("create", path, std::strerror(errno));
    }
    if (::unlink(name.c_str()) != 0) {
      const int err = errno;
      (void)::close(fd);
      return PathError("unlink", path, std::strerror(err));
    }
    out.fd = fd;
    return {};
  }
  return PathError("create", path, "no free name");
}

bool ModifiedTimeNs(FileHandle& f, int64_t& ns) {
  struct stat st;
  if (::fstat(static_cast<int>(f.fd), &st) != 0) return false;
  ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

#endif
