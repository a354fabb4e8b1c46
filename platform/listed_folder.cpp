// POSIX systems: a folder's listing for the walk (platform/dir_entries.hpp),
// and the examination of its entries ahead of the walk. Windows builds take
// these calls from files_win32.cpp.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/dir_entries.hpp"

namespace {

// A folder with fewer entries is examined by the walk itself: a thread
// would cost more than it saves.
constexpr size_t AHEAD_MIN_ENTRIES = 256;
// How far the examination may run ahead of the walk: the results wait in a
// ring of this many places.
constexpr uint32_t AHEAD_RING = 4096;
// The examining thread wakes a waiting walk after this many entries (and
// whenever it stops or has to wait itself); the walk wakes the thread alike.
constexpr uint32_t AHEAD_WAKE_EVERY = 64;

Error lstatError(const std::string& path, int err) { return PathError("lstat", path, std::strerror(err)); }

char kindOf(unsigned char type) {
  switch (type) {
    case DT_DIR: return 'd';
    case DT_LNK: return 'l';
    case DT_REG: return 'f';
    default: return 0;
  }
}

}  // namespace

void EntryInfoFromStat(const struct stat& st, EntryInfo& info) {
  info.isLink = S_ISLNK(st.st_mode);
  info.isDir = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.size = info.isRegular ? static_cast<uint64_t>(st.st_size) : 0;
  info.sizeKnown = info.isRegular;
  info.timeKnown = true;
  info.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The examining thread and the walk share a ring of results: the thread
// fills place pos % AHEAD_RING and then counts done up to pos + 1; the walk
// copies a result once done is past it and then counts taken up. The thread
// never runs a full ring ahead of taken. Both sides store before they wake
// the other, and atomic waits look at the value first, so no wake is lost.
struct ExamineAhead {
  struct Result {
    EntryInfo info;
    int err = 0;  // errno of a failed lstat, else 0
  };
  std::vector<Result> ring = std::vector<Result>(AHEAD_RING);
  std::atomic<uint32_t> done{0};
  std::atomic<uint32_t> taken{0};
  std::atomic<bool> stop{false};
  std::thread thread;
};

namespace {

void examineAll(const ListedFolder& l, ExamineAhead& a) {
  const uint32_t n = static_cast<uint32_t>(l.order.size());
  for (uint32_t pos = 0; pos < n; ++pos) {
    for (;;) {
      const uint32_t t = a.taken.load(std::memory_order_acquire);
      if (pos - t < AHEAD_RING) break;
      a.done.notify_one();
      if (a.stop.load(std::memory_order_acquire)) return;
      a.taken.wait(t, std::memory_order_acquire);
    }
    if (a.stop.load(std::memory_order_relaxed)) return;
    ExamineAhead::Result& r = a.ring[pos % AHEAD_RING];
    struct stat st;
    if (::fstatat(l.folderFd, l.names[l.order[pos]].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      r.err = 0;
      EntryInfoFromStat(st, r.info);
    } else {
      r.err = errno;
    }
    a.done.store(pos + 1, std::memory_order_release);
    if ((pos + 1) % AHEAD_WAKE_EVERY == 0) a.done.notify_one();
  }
  a.done.notify_one();
}

}  // namespace

ListedFolder::ListedFolder() = default;

ListedFolder::~ListedFolder() {
  if (ahead && ahead->thread.joinable()) {
    // The thread may wait for the walk to take more: taken is moved past
    // every place (a new value, so that a wait about to begin does not
    // sleep), and the thread sees stop.
    ahead->stop.store(true, std::memory_order_release);
    ahead->taken.store(static_cast<uint32_t>(order.size()), std::memory_order_release);
    ahead->taken.notify_one();
    ahead->thread.join();
  }
  if (folderFd >= 0) ::close(folderFd);
}

Error ListFolderEntries(const std::string& path, WalkDetail /*detail*/, ListedFolder& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, std::strerror(errno));
  // The listing reads through a second descriptor, so that the first stays
  // open for the examination of entries after the listing is closed.
  const int listFd = ::dup(fd);
  DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
  if (dir == nullptr) {
    const int err = errno;
    if (listFd >= 0) ::close(listFd);
    ::close(fd);
    return PathError("open", path, std::strerror(err));
  }
  out.folderFd = fd;
  Error err;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) err = PathError("readdir", path, std::strerror(errno));
      break;
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    out.names.emplace_back(name);
    out.kinds.push_back(kindOf(e->d_type));
  }
  ::closedir(dir);
  return err;
}

void StartExaminingAhead(ListedFolder& l, WalkDetail detail) {
  if (detail != WalkDetail::Sizes || l.folderFd < 0 || l.order.size() < AHEAD_MIN_ENTRIES ||
      l.order.size() >= UINT32_MAX || std::thread::hardware_concurrency() < 2) {
    return;
  }
  auto a = std::make_unique<ExamineAhead>();
  try {
    ExamineAhead* raw = a.get();
    a->thread = std::thread([&l, raw] { examineAll(l, *raw); });
  } catch (const std::system_error&) {
    return;  // no thread: the walk examines each entry itself
  }
  l.ahead = std::move(a);
}

bool ExamineListed(ListedFolder& l, size_t pos, WalkDetail detail, const std::string& childPath, EntryInfo& info,
                   Error& err) {
  const char kind = l.kinds[l.order[pos]];
  // With KindsOnly an entry whose kind the listing told needs nothing more.
  if (kind != 0 && detail == WalkDetail::KindsOnly) {
    info = EntryInfo{.isDir = kind == 'd', .isLink = kind == 'l', .isRegular = kind == 'f'};
    return true;
  }
  if (ExamineAhead* a = l.ahead.get()) {
    const uint32_t p = static_cast<uint32_t>(pos);
    for (;;) {
      const uint32_t d = a->done.load(std::memory_order_acquire);
      if (d > p) break;
      a->taken.notify_one();
      a->done.wait(d, std::memory_order_acquire);
    }
    const ExamineAhead::Result r = a->ring[p % AHEAD_RING];
    a->taken.store(p + 1, std::memory_order_release);
    if ((p + 1) % AHEAD_WAKE_EVERY == 0) a->taken.notify_one();
    if (r.err != 0) {
      err = lstatError(childPath, r.err);
      return false;
    }
    info = r.info;
    return true;
  }
  struct stat st;
  if (l.folderFd < 0 || ::fstatat(l.folderFd, l.names[l.order[pos]].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = lstatError(childPath, errno);
    return false;
  }
  EntryInfoFromStat(st, info);
  return true;
}

#endif  // !_WIN32
