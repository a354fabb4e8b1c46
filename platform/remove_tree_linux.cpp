// Linux: the calls under RemoveTree relative to open folders (statx, openat,
// unlinkat, mkdirat, and getdents64 for the listings), and RenameNoReplace
// (renameat2).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/remove_tree.hpp"
#include "platform/remove_tree_os.hpp"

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
