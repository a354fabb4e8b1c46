#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/native_path.hpp"
#include "platform/paths.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

Error StatPath(const std::string& path) {
  std::error_code ec;
  (void)fs::status(NativeFsPath(path), ec);
  if (ec) return codeError("stat", path, ec);
  return {};
}

Error RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(NativeFsPath(path), ec);
  if (ec) return codeError("remove", path, ec);
  return {};
}

Error MakeDir(const std::string& path) {
#ifdef _WIN32
  std::error_code ec;
  if (!fs::create_directory(NativeFsPath(path), ec)) {
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return codeError("mkdir", path, ec);
  }
  return {};
#else
  if (::mkdir(path.c_str(), 0755) != 0) return errnoError("mkdir", path, errno);
  return {};
#endif
}

Error MakeDirAll(const std::string& path) {
  std::error_code ec;
  fs::path p = NativeFsPath(path);
  if (fs::is_directory(p, ec)) return {};
  fs::create_directories(p, ec);
  if (ec) return codeError("mkdir", path, ec);
  return {};
}

Error OpenForRead(const std::string& path, FileHandle& out) {
#ifdef _WIN32
  int fd = _wopen(NativeWidePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) return errnoError("open", path, errno);
  out.fd = fd;
  return {};
}

Error CreateForWrite(const std::string& path, FileHandle& out) {
#ifdef _WIN32
  int fd = _wopen(NativeWidePath(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
  if (fd < 0) return errnoError("open", path, errno);
  out.fd = fd;
  return {};
}

Error ReadSome(FileHandle& f, void* buf, size_t size, size_t& got, const std::string& path) {
  got = 0;
  for (;;) {
#ifdef _WIN32
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    int n = _read(static_cast<int>(f.fd), buf, chunk);
#else
    ssize_t n = ::read(static_cast<int>(f.fd), buf, size);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoError("read", path, errno);
    }
    got = static_cast<size_t>(n);
    return {};
  }
}

Error WriteAll(FileHandle& f, const void* buf, size_t size, const std::string& path) {
  const char* p = static_cast<const char*>(buf);
  while (size > 0) {
#ifdef _WIN32
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    int n = _write(static_cast<int>(f.fd), p, chunk);
#else
    ssize_t n = ::write(static_cast<int>(f.fd), p, size);
#endif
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
#ifdef _WIN32
  int rc = _close(static_cast<int>(f.fd));
#else
  int rc = ::close(static_cast<int>(f.fd));
#endif
  f.fd = -1;
  if (rc != 0) return errnoError("close", path, errno);
  return {};
}

Error WriteWholeFile(const std::string& path, const void* data, size_t size, unsigned perm) {
#ifdef _WIN32
  (void)perm;
  FileHandle f;
  if (Error e = CreateForWrite(path, f)) return e;
#else
  FileHandle f;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
  if (fd < 0) return errnoError("open", path, errno);
  f.fd = fd;
#endif
  Error werr = WriteAll(f, data, size, path);
  Error cerr = Close(f, path);
  if (werr) return werr;
  return cerr;
}

namespace {

bool examine(const std::string& path, EntryInfo& info, Error& err) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(NativeFsPath(path), ec);
  if (ec || st.type() == fs::file_type::not_found) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    err = codeError("lstat", path, ec);
    return false;
  }
  info.isLink = st.type() == fs::file_type::symlink;
  info.isDir = st.type() == fs::file_type::directory;
  info.isRegular = st.type() == fs::file_type::regular;
  if (info.isRegular) {
    auto sz = fs::file_size(NativeFsPath(path), ec);
    info.size = ec ? 0 : sz;
  }
  return true;
}

Error listNames(const std::string& path, std::vector<std::string>& names) {
  std::error_code ec;
  fs::directory_iterator it(NativeFsPath(path), ec);
  if (ec) return codeError("open", path, ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    names.push_back(u8(it->path().filename()));
  }
  if (ec) return codeError("readdir", path, ec);
  // Byte order of the UTF-8 names, whatever order the system lists them in.
  std::sort(names.begin(), names.end());
  return {};
}

Error walkEntry(const std::string& path, const EntryInfo& info, const WalkFn& fn) {
  if (!info.isDir) return fn(path, &info, Error());
  std::vector<std::string> names;
  Error listErr = listNames(path, names);
  if (Error e = fn(path, &info, listErr)) return e;
  if (listErr) return {};
  for (const std::string& name : names) {
    std::string child = JoinPath({path, name});
    EntryInfo childInfo;
    Error err;
    if (!examine(child, childInfo, err)) {
      if (Error e = fn(child, nullptr, err)) return e;
      continue;
    }
    if (Error e = walkEntry(child, childInfo, fn)) return e;
  }
  return {};
}

}  // namespace

Error WalkTree(const std::string& root, const WalkFn& fn) {
  EntryInfo info;
  Error err;
  if (!examine(root, info, err)) return fn(root, nullptr, err);
  return walkEntry(root, info, fn);
}
