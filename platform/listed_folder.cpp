// POSIX systems: a folder's listing for the walk (platform/dir_entries.hpp),
// and the examination of its entries ahead of the walk. Windows builds take
// these calls from files_win32.cpp.
//
// The walk and the examining threads wait for each other with
// std::atomic::wait and notify, which generator/work_queue.hpp keeps away
// from for MinGW (its libstdc++ has no native wait there, and the fallback
// can lose a wake-up). This file is never built for Windows; on Linux
// libstdc++ waits on a 32-bit atomic with a futex on the atomic itself, which
// cannot lose a wake-up, so every counter a side waits on is a uint32_t.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/dir_entries.hpp"
#include "platform/threads.hpp"

namespace {

// A folder with fewer entries is examined by the walk itself: a thread
// would cost more than it saves.
constexpr size_t AHEAD_MIN_ENTRIES = 256;
// Entries are examined in chunks of this many positions of the walk's
// order, each chunk by one thread.
constexpr uint32_t AHEAD_CHUNK = 64;
// How far the examination may run ahead of the walk: the results wait in a
// ring of this many places (a whole number of chunks).
constexpr uint32_t AHEAD_RING = 4096;
static_assert(AHEAD_RING % AHEAD_CHUNK == 0, "the ring holds whole chunks");
constexpr uint32_t AHEAD_SLOTS = AHEAD_RING / AHEAD_CHUNK;
// The most threads examining beside the walk. Each examination is a system
// call that mostly spends processor time (the name's lookup), so more
// threads than cores only take turns.
constexpr unsigned AHEAD_MAX_THREADS = 3;

std::atomic<ExamineAheadMode> aheadMode{ExamineAheadMode::Auto};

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

// The examining threads and the walk share a ring of results, filled a chunk
// at a time. A thread claims the next chunk (claimed counts the chunks
// claimed so far), waits until the walk has taken every result of the chunk
// a ring before it, fills its places and marks it ready (ready[c %
// AHEAD_SLOTS] becomes c + 1). The walk copies each result once its chunk
// is ready and then counts taken up. A walk that reaches a chunk that is not
// ready examines the next unclaimed chunk itself rather than wait, so on a
// machine with two cores both are busy whichever side is the slower. Both
// sides store before they wake the other, and atomic waits look at the value
// first, so no wake is lost.
//
// Invariants (asserted): the walk takes positions one after another, so
// taken is the walk's position when it asks for one; each chunk is claimed
// once and filled only when the walk has taken every result a ring before its
// end, so no place is overwritten before the walk took it; a slot becomes
// ready for chunk c (c + 1) only from chunk c - AHEAD_SLOTS (or 0 for the
// first ring), which the walk has then taken whole.
struct ExamineAhead {
  struct Result {
    EntryInfo info;
    int err = 0;  // errno of a failed lstat, else 0
  };
  std::vector<Result> ring = std::vector<Result>(AHEAD_RING);
  std::array<std::atomic<uint32_t>, AHEAD_SLOTS> ready{};
  std::atomic<uint32_t> claimed{0};
  std::atomic<uint32_t> taken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
};

namespace {

uint32_t chunksOf(const ListedFolder& l) {
  return static_cast<uint32_t>((l.order.size() + AHEAD_CHUNK - 1) / AHEAD_CHUNK);
}

void examineChunk(const ListedFolder& l, ExamineAhead& a, uint32_t chunk) {
  assert(chunk < chunksOf(l));
  // The chunk's places hold nothing the walk has still to take.
  assert((chunk + 1) * AHEAD_CHUNK <= a.taken.load(std::memory_order_acquire) + AHEAD_RING);
  const uint32_t from = chunk * AHEAD_CHUNK;
  const uint32_t to = std::min(static_cast<uint32_t>(l.order.size()), from + AHEAD_CHUNK);
  for (uint32_t pos = from; pos < to; ++pos) {
    ExamineAhead::Result& r = a.ring[pos % AHEAD_RING];
    struct stat st;
    if (::fstatat(l.folderFd, l.names[l.order[pos]].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      r.err = 0;
      EntryInfoFromStat(st, r.info);
    } else {
      r.err = errno;
    }
  }
  std::atomic<uint32_t>& slot = a.ready[chunk % AHEAD_SLOTS];
  [[maybe_unused]] const uint32_t before = slot.exchange(chunk + 1, std::memory_order_acq_rel);
  // The slot held the chunk a ring before (taken whole), and no chunk is
  // filled twice.
  assert(before == (chunk >= AHEAD_SLOTS ? chunk + 1 - AHEAD_SLOTS : 0));
  slot.notify_all();
}

void examineChunks(const ListedFolder& l, ExamineAhead& a) {
  const uint32_t chunks = chunksOf(l);
  while (!a.stop.load(std::memory_order_acquire)) {
    const uint32_t chunk = a.claimed.fetch_add(1, std::memory_order_acq_rel);
    if (chunk >= chunks) return;
    // The chunk's places are free once the walk has taken every result
    // up to a ring before the chunk's end. A walk that has ended sets stop
    // and then moves taken past every place: stop is looked at after taken,
    // so that value is never taken for room.
    for (;;) {
      const uint32_t t = a.taken.load(std::memory_order_acquire);
      if (a.stop.load(std::memory_order_acquire)) return;
      if ((chunk + 1) * AHEAD_CHUNK <= t + AHEAD_RING) break;
      a.taken.wait(t, std::memory_order_acquire);
    }
    examineChunk(l, a, chunk);
  }
}

}  // namespace

ListedFolder::ListedFolder() = default;

ListedFolder::~ListedFolder() {
  if (ahead) {
    // A thread may wait for the walk to take more: taken is moved past
    // every place (a new value, so that a wait about to begin does not
    // sleep), and the threads see stop.
    ahead->stop.store(true, std::memory_order_release);
    ahead->taken.store(static_cast<uint32_t>(order.size()) + AHEAD_RING, std::memory_order_release);
    ahead->taken.notify_all();
    for (std::thread& t : ahead->threads) t.join();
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

void SetExamineAheadMode(ExamineAheadMode mode) { aheadMode.store(mode, std::memory_order_relaxed); }

void StartExaminingAhead(ListedFolder& l, WalkDetail detail) {
  const ExamineAheadMode mode = aheadMode.load(std::memory_order_relaxed);
  const bool forced = mode == ExamineAheadMode::On;
  const int64_t cores = forced ? int64_t{AHEAD_MAX_THREADS} + 1 : ProcessorCores();
  if (mode == ExamineAheadMode::Off || detail != WalkDetail::Sizes || l.folderFd < 0 ||
      (!forced && l.order.size() < AHEAD_MIN_ENTRIES) || l.order.size() >= UINT32_MAX - 2 * AHEAD_RING || cores < 2) {
    return;
  }
  auto a = std::make_unique<ExamineAhead>();
  ExamineAhead* raw = a.get();
  const unsigned want = static_cast<unsigned>(std::min<int64_t>(cores - 1, AHEAD_MAX_THREADS));
  a->threads.reserve(want);
  for (unsigned i = 0; i < want; ++i) {
    std::thread t;
    // Fewer threads (or none): the walk examines what nobody claimed.
    if (StartThread([&l, raw] { examineChunks(l, *raw); }, t)) break;
    a->threads.push_back(std::move(t));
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
    assert(pos < l.order.size());
    // The walk takes every position, one after another.
    assert(a->taken.load(std::memory_order_relaxed) == p);
    const uint32_t chunk = p / AHEAD_CHUNK;
    std::atomic<uint32_t>& slot = a->ready[chunk % AHEAD_SLOTS];
    uint32_t seen = slot.load(std::memory_order_acquire);
    // Until the chunk is ready the walk examines the next chunk nobody has
    // claimed yet (its own, or one further ahead while a thread is on its
    // own), and waits only when none is left that the ring has room for
    // (every place before p is taken).
    const uint32_t chunks = chunksOf(l);
    while (seen != chunk + 1) {
      uint32_t next = a->claimed.load(std::memory_order_acquire);
      if (next < chunks && (next + 1) * AHEAD_CHUNK <= p + AHEAD_RING) {
        if (a->claimed.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) examineChunk(l, *a, next);
      } else {
        slot.wait(seen, std::memory_order_acquire);
      }
      seen = slot.load(std::memory_order_acquire);
    }
    const ExamineAhead::Result r = a->ring[p % AHEAD_RING];
    a->taken.store(p + 1, std::memory_order_release);
    if ((p + 1) % AHEAD_CHUNK == 0) a->taken.notify_all();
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
