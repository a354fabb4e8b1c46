#include "platform/remove_tree.hpp"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/paths.hpp"
#include "platform/remove_tree_os.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#endif

namespace {

// Folders kept open while they wait for their subfolders (each holds a
// descriptor on Linux); past this many, the least recently used is closed
// and opened again from its parent when it is needed. A rerun's tree keeps
// two waiting (the old output folder and qr/); only a tree nested deeper
// than this gets here. The deletion runs beside a run whose image workers
// need descriptors of their own.
constexpr size_t MAX_IDLE_FOLDERS = 32;

// The name of the folder EmptyFolder makes and removes before it removes
// anything: no run makes it.
constexpr std::string_view PROBE_NAME = ".qrbatch-write-check";

struct Removal {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::unique_ptr<RemovalNode>> nodes;  // owned here until the end
  std::vector<RemovalNode*> todo;                   // taken from the back: depth first
  std::list<RemovalNode*> idle;                     // open and unused, least recently used first
  RemovalNode* root = nullptr;
  bool keepRoot = false;
  size_t busy = 0;     // threads inside a folder
  RemovalError first;  // the first failure met

  void record(RemovalError e) {
    if (e && !first) first = std::move(e);
  }
};

// The functions below are called with r.mu held.

void leaveIdle(Removal& r, RemovalNode* node) {
  if (!node->idle) return;
  r.idle.erase(node->idleAt);
  node->idle = false;
}

void closeHold(Removal& r, RemovalNode* node) {
  leaveIdle(r, node);
  if (node->open) CloseFolder(*node);
  node->open = false;
}

// Done with node's hold for now: it waits, open, among the idle ones, of
// which the oldest past MAX_IDLE_FOLDERS are closed.
void release(Removal& r, RemovalNode* node) {
  if (--node->users > 0) return;
  node->idleAt = r.idle.insert(r.idle.end(), node);
  node->idle = true;
  while (r.idle.size() > MAX_IDLE_FOLDERS) closeHold(r, r.idle.front());
}

// Makes node's hold usable by the caller until release: opened again, with
// any closed folders above it, from the nearest open one down. Opening takes
// a system call under the lock, which only a tree deeper than
// MAX_IDLE_FOLDERS ever needs.
RemovalError acquire(Removal& r, RemovalNode* node) {
  std::vector<RemovalNode*> closed;
  for (RemovalNode* n = node; n != nullptr && !n->open; n = n->parent) closed.push_back(n);
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    RemovalNode* n = *it;
    if (RemovalError e = ReopenFolder(*n)) {
      for (auto back = closed.rbegin(); back != it; ++back) release(r, *back);
      return e;
    }
    n->open = true;
    ++n->users;  // held until the one below is open
  }
  for (RemovalNode* n : closed) {
    if (n != node) release(r, n);
  }
  if (closed.empty()) {
    leaveIdle(r, node);
    ++node->users;
  }
  return {};
}

// Called once node's count reached zero: removes it unless something inside
// stayed, then settles its parents the same way.
void settle(Removal& r, std::unique_lock<std::mutex>& lock, RemovalNode* node) {
  while (node != nullptr) {
    closeHold(r, node);
    if (!node->failed && !node->handled && !(node == r.root && r.keepRoot)) {
      RemovalError e = node->parent != nullptr ? acquire(r, node->parent) : RemovalError();
      const bool held = node->parent != nullptr && !e;
      if (!e) {
        lock.unlock();
        e = RemoveEmptyFolder(*node);
        lock.lock();
      }
      if (held) release(r, node->parent);
      if (e) {
        node->failed = true;
        r.record(std::move(e));
      }
    }
    RemovalNode* parent = node->parent;
    if (parent == nullptr) return;
    if (node->failed) parent->failed = true;
    if (--parent->pending != 0) return;
    node = parent;
  }
}

// Reaches node (the root is reached before the threads start) and lists
// it, with its hold in use; adds its subfolders to the work.
void visit(Removal& r, std::unique_lock<std::mutex>& lock, RemovalNode* node) {
  RemovalError e;
  bool entered = false;
  if (node == r.root) {
    e = acquire(r, node);
    entered = !e;
  } else if (!(e = acquire(r, node->parent))) {
    lock.unlock();
    Reached reached = Reached::Handled;
    e = ReachSubfolder(*node, *r.root, reached);
    lock.lock();
    release(r, node->parent);
    entered = reached == Reached::Folder;
    if (entered) {
      node->open = true;
      node->users = 1;
    } else {
      node->handled = true;
    }
  }
  if (e) {
    node->failed = true;
    r.record(std::move(e));
  }
  if (!entered) return;
  lock.unlock();
  std::vector<std::string> subfolders;
  e = ClearFolderFiles(*node, subfolders);
  lock.lock();
  if (e) {
    node->failed = true;
    r.record(std::move(e));
  }
  node->pending += subfolders.size();
  for (std::string& name : subfolders) {
    auto child = std::make_unique<RemovalNode>();
    child->name = std::move(name);
    child->parent = node;
    child->pending = 1;
    r.todo.push_back(child.get());
    r.nodes.push_back(std::move(child));
  }
  release(r, node);
}

void work(Removal& r) {
  std::unique_lock<std::mutex> lock(r.mu);
  for (;;) {
    r.cv.wait(lock, [&] { return !r.todo.empty() || r.busy == 0; });
    if (r.todo.empty()) return;  // nothing left and nobody who could add more
    RemovalNode* node = r.todo.back();
    r.todo.pop_back();
    ++r.busy;
    visit(r, lock, node);
    if (--node->pending == 0) settle(r, lock, node);
    --r.busy;
    r.cv.notify_all();
  }
}

RemovalError removeBelow(const std::string& path, int threads, bool keepRoot) {
  Removal r;
  auto root = std::make_unique<RemovalNode>();
  root->name = path;
  root->pending = 1;
  Reached reached = Reached::Handled;
  if (RemovalError e = ReachRoot(*root, keepRoot, reached)) return e;
  if (reached != Reached::Folder) return {};
  root->open = true;
  if (keepRoot) {
    if (RemovalError e = ProbeNewEntry(*root, std::string(PROBE_NAME))) {
      CloseFolder(*root);
      return e;
    }
  }
  r.root = root.get();
  r.keepRoot = keepRoot;
  r.todo.push_back(root.get());
  r.nodes.push_back(std::move(root));
  // Helpers the system refuses are done without: the calling thread alone
  // still removes everything.
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(std::max(threads, 1)));
  for (int i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back([&r] { work(r); });
    } catch (const std::system_error&) {
      break;
    }
  }
  work(r);
  for (std::thread& t : helpers) t.join();
  return std::move(r.first);
}

}  // namespace

std::string NodePath(const RemovalNode& node) {
  std::vector<const RemovalNode*> chain;
  for (const RemovalNode* n = &node; n != nullptr; n = n->parent) chain.push_back(n);
  std::string path = chain.back()->name;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) path = JoinPath({path, (*it)->name});
  return path;
}

RemovalError RemoveTree(const std::string& path, int threads) { return removeBelow(path, threads, false); }

RemovalError EmptyFolder(const std::string& path, int threads) { return removeBelow(path, threads, true); }

#ifndef _WIN32

namespace {

RemovalError failure(const char* op, std::string path, int err) { return {op, std::move(path), std::strerror(err)}; }

std::string entryPath(const RemovalNode& folder, const char* name) { return JoinPath({NodePath(folder), name}); }

constexpr int OPEN_FOLDER = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Examining never follows a link, nor mounts what an automounter would.
constexpr int EXAMINE = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// Examines name in dirfd (or the open dirfd itself, with name "" and
// AT_EMPTY_PATH); sets id's identity (not its fd) and mode. errno on failure.
bool identify(int dirfd, const char* name, int flags, FolderHold& id, unsigned& mode) {
  struct statx sx;
  if (::statx(dirfd, name, flags | EXAMINE, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0) return false;
  id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  id.ino = sx.stx_ino;
  id.mountKnown = (sx.stx_mask & STATX_MNT_ID) != 0;  // Linux 5.8 and later
  id.mount = sx.stx_mnt_id;
  mode = sx.stx_mode;
  return true;
}

// Whether a folder lies on another device or mount than the tree's root.
bool elsewhere(const FolderHold& a, const FolderHold& b) {
  return a.dev != b.dev || (a.mountKnown && b.mountKnown && a.mount != b.mount);
}

// A mount point (or a folder on another device) where the tree expected a
// folder of its own: not entered. Its name goes if the system lets it.
RemovalError leaveAlone(int dirfd, const char* name, const std::string& path) {
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  return {"remove", path, std::string(std::strerror(errno)) + " (another device or mount: not entered)"};
}

// Removes name, which is not a folder (or no longer one).
RemovalError removeNonFolder(int dirfd, const char* name, const std::string& path) {
  if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return {};
  return failure("remove", path, errno);
}

// Reaches node in dirfd (AT_FDCWD for the root, whose name is its whole
// path) as ReachRoot and ReachSubfolder say. root is the tree's root, or null
// when node is the root (compared with its parent unless keepRoot).
RemovalError reach(int dirfd, RemovalNode& node, const FolderHold* root, bool keepRoot, Reached& reached) {
  reached = Reached::Handled;
  const char* name = node.name.c_str();
  FolderHold id;
  unsigned mode = 0;
  if (!identify(dirfd, name, 0, id, mode))
    return errno == ENOENT ? RemovalError() : failure("open", NodePath(node), errno);
  if (!S_ISDIR(mode)) return removeNonFolder(dirfd, name, NodePath(node));
  if (root != nullptr && elsewhere(id, *root)) return leaveAlone(dirfd, name, NodePath(node));
  const int fd = ::openat(dirfd, name, OPEN_FOLDER);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ENOTDIR || errno == ELOOP) return removeNonFolder(dirfd, name, NodePath(node));  // replaced meanwhile
    return failure("open", NodePath(node), errno);
  }
  // What was opened is compared, not what was examined: a mount made in
  // between shows here.
  bool other = !identify(fd, "", AT_EMPTY_PATH, id, mode);
  if (!other && root != nullptr) other = elsewhere(id, *root);
  FolderHold above;
  if (!other && root == nullptr && !keepRoot && identify(fd, "..", 0, above, mode)) {
    other = above.mountKnown && id.mountKnown ? above.mount != id.mount : above.dev != id.dev;
  }
  if (other) {
    (void)::close(fd);
    return leaveAlone(dirfd, name, NodePath(node));
  }
  id.fd = fd;
  node.hold = id;
  reached = Reached::Folder;
  return {};
}

}  // namespace

RemovalError ReachRoot(RemovalNode& root, bool keepRoot, Reached& reached) {
  return reach(AT_FDCWD, root, nullptr, keepRoot, reached);
}

RemovalError ReachSubfolder(RemovalNode& node, const RemovalNode& root, Reached& reached) {
  return reach(node.parent->hold.fd, node, &root.hold, false, reached);
}

RemovalError ReopenFolder(RemovalNode& node) {
  const int dirfd = node.parent != nullptr ? node.parent->hold.fd : AT_FDCWD;
  const int fd = ::openat(dirfd, node.name.c_str(), OPEN_FOLDER);
  if (fd < 0) return failure("open", NodePath(node), errno);
  FolderHold id;
  unsigned mode = 0;
  if (!identify(fd, "", AT_EMPTY_PATH, id, mode) || id.dev != node.hold.dev || id.ino != node.hold.ino) {
    (void)::close(fd);
    return {"open", NodePath(node), "no longer the folder it was when the deletion reached it"};
  }
  node.hold.fd = fd;
  return {};
}

void CloseFolder(RemovalNode& node) {
  (void)::close(node.hold.fd);
  node.hold.fd = -1;
}

namespace {

// A folder is listed this many bytes of entries at a time (about 330 image
// names), each batch removed before the next is read: a thread of the
// deletion holds no more of a folder of ten thousand images, whose whole
// listing would be about 300 KB.
constexpr size_t LISTING_BATCH_BYTES = size_t{8} << 10;
// A batch with less room than this left may not have held the next entry.
constexpr size_t LARGEST_ENTRY_BYTES = 24 + NAME_MAX + 1;

// Removes the entries of one batch (n bytes of linux_dirent64 records) from
// the open folder: files and links unlinked, folders added to subfolders (a
// folder listed again is added again). Counts the removals.
RemovalError removeListed(const RemovalNode& folder, const char* batch, size_t n, std::vector<std::string>& subfolders,
                          size_t& removed) {
  const int fd = folder.hold.fd;
  RemovalError first;
  for (size_t at = 0; at < n;) {
    const auto* d = reinterpret_cast<const dirent64*>(batch + at);
    at += d->d_reclen;
    const char* name = d->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {  // a file system that does not tell: ask
      struct stat st;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT && !first) first = failure("remove", entryPath(folder, name), errno);
        continue;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      subfolders.emplace_back(name);
      continue;
    }
    if (::unlinkat(fd, name, 0) == 0) {
      ++removed;
      continue;
    }
    if (errno == ENOENT) continue;
    if (errno == EISDIR) {  // became a folder since the listing
      subfolders.emplace_back(name);
      continue;
    }
    if (!first) first = failure("remove", entryPath(folder, name), errno);
  }
  return first;
}

}  // namespace

RemovalError ClearFolderFiles(RemovalNode& node, std::vector<std::string>& subfolders) {
  const int fd = node.hold.fd;
  // The listing's batches are read straight into this buffer on the
  // thread's stack. Whether a listing still shows, or may skip, entries
  // after some were removed while it went on is left open by POSIX: a
  // listing that was broken up so is made again from the start, until one
  // removes nothing more (or was read whole in one batch).
  alignas(dirent64) char batch[LISTING_BATCH_BYTES];
  const size_t before = subfolders.size();
  RemovalError first;
  for (bool again = true; again;) {
    size_t removed = 0;
    bool broken = false;
    for (;;) {
      const ssize_t n = ::getdents64(fd, batch, sizeof batch);
      if (n < 0) {
        if (!first) first = failure("readdir", NodePath(node), errno);
        break;
      }
      if (n == 0) break;
      if (static_cast<size_t>(n) > sizeof batch - LARGEST_ENTRY_BYTES) broken = true;
      RemovalError e = removeListed(node, batch, static_cast<size_t>(n), subfolders, removed);
      if (e && !first) first = std::move(e);
    }
    again = broken && removed > 0 && !first;
    if (again && ::lseek(fd, 0, SEEK_SET) != 0 && !first) first = failure("readdir", NodePath(node), errno);
    again = again && !first;
  }
  // Each subfolder once, though a listing made again names it again.
  std::sort(subfolders.begin() + static_cast<std::ptrdiff_t>(before), subfolders.end());
  subfolders.erase(std::unique(subfolders.begin() + static_cast<std::ptrdiff_t>(before), subfolders.end()),
                   subfolders.end());
  return first;
}

RemovalError RemoveEmptyFolder(const RemovalNode& node) {
  const int dirfd = node.parent != nullptr ? node.parent->hold.fd : AT_FDCWD;
  if (::unlinkat(dirfd, node.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return failure("remove", NodePath(node), errno);
  }
  return {};
}

RemovalError ProbeNewEntry(const RemovalNode& node, const std::string& name) {
  const int fd = node.hold.fd;
  int made = ::mkdirat(fd, name.c_str(), 0700);
  if (made != 0 && errno == EEXIST) {  // a probe of a run killed at this point
    (void)::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    made = ::mkdirat(fd, name.c_str(), 0700);
  }
  if (made != 0) return failure("mkdir", entryPath(node, name.c_str()), errno);
  if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) return failure("remove", entryPath(node, name.c_str()), errno);
  return {};
}

Error RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return PathError("rename", from, std::strerror(errno));
  // A file system without the flag: the caller's lock keeps to free between
  // the check and the rename.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return PathError("rename", from, std::strerror(EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return PathError("rename", from, std::strerror(errno));
  return {};
}

#endif  // !_WIN32
