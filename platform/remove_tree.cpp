#include "platform/remove_tree.hpp"

#include <algorithm>
#include <condition_variable>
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
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#endif

namespace {

// One folder of the tree. pending counts what must end before the folder
// itself can go: each listed subfolder, plus one for the folder's own
// listing; whoever brings it to zero removes the folder and passes on to
// the parent. Guarded by Removal::mu.
struct FolderNode {
  std::string path;
  FolderNode* parent = nullptr;
  size_t pending = 0;
  bool failed = false;  // something inside stays: the folder stays too
};

struct Removal {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::unique_ptr<FolderNode>> nodes;  // owned here until the end
  std::vector<FolderNode*> todo;                   // taken from the back: depth first
  size_t busy = 0;                                 // threads inside a folder
  Error first;                                     // the first failure met

  void record(Error e) {
    if (e && !first) first = std::move(e);
  }
};

// Called with mu held once node's count reached zero: removes it unless
// something inside stayed, then settles its parents the same way.
void settle(Removal& r, std::unique_lock<std::mutex>& lock, FolderNode* node) {
  while (node != nullptr) {
    if (!node->failed) {
      lock.unlock();
      Error e = RemoveEmptyFolder(node->path);
      lock.lock();
      if (e) {
        node->failed = true;
        r.record(std::move(e));
      }
    }
    FolderNode* parent = node->parent;
    if (parent == nullptr) return;
    if (node->failed) parent->failed = true;
    if (--parent->pending != 0) return;
    node = parent;
  }
}

void work(Removal& r) {
  std::unique_lock<std::mutex> lock(r.mu);
  for (;;) {
    r.cv.wait(lock, [&] { return !r.todo.empty() || r.busy == 0; });
    if (r.todo.empty()) return;  // nothing left and nobody who could add more
    FolderNode* node = r.todo.back();
    r.todo.pop_back();
    ++r.busy;
    lock.unlock();
    std::vector<std::string> subfolders;
    Error e = ClearFolderFiles(node->path, subfolders);
    lock.lock();
    if (e) {
      node->failed = true;
      r.record(std::move(e));
    }
    node->pending += subfolders.size();
    for (const std::string& name : subfolders) {
      auto child = std::make_unique<FolderNode>();
      child->path = JoinPath({node->path, name});
      child->parent = node;
      child->pending = 1;
      r.todo.push_back(child.get());
      r.nodes.push_back(std::move(child));
    }
    if (--node->pending == 0) settle(r, lock, node);
    --r.busy;
    r.cv.notify_all();
  }
}

}  // namespace

Error RemoveTree(const std::string& path, int threads) {
  RootKind kind = RootKind::Missing;
  if (Error e = ExamineRemovalRoot(path, kind)) return e;
  if (kind == RootKind::Missing) return {};
  if (kind == RootKind::Other) return RemoveNonFolder(path);

  Removal r;
  auto root = std::make_unique<FolderNode>();
  root->path = path;
  root->pending = 1;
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

#ifndef _WIN32

namespace {

Error errnoError(const char* op, const std::string& path, int err) { return PathError(op, path, std::strerror(err)); }

}  // namespace

Error ExamineRemovalRoot(const std::string& path, RootKind& kind) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      kind = RootKind::Missing;
      return {};
    }
    return errnoError("remove", path, errno);
  }
  kind = S_ISDIR(st.st_mode) ? RootKind::Folder : RootKind::Other;
  return {};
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
// the folder open as fd at path: files and links unlinked, folders added to
// subfolders (a folder listed again is added again). Counts the removals.
Error removeListed(int fd, const std::string& path, const char* batch, size_t n, std::vector<std::string>& subfolders,
                   size_t& removed) {
  Error first;
  for (size_t at = 0; at < n;) {
    const auto* d = reinterpret_cast<const dirent64*>(batch + at);
    at += d->d_reclen;
    const char* name = d->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {  // a file system that does not tell: ask
      struct stat st;
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT && !first) first = errnoError("remove", JoinPath({path, name}), errno);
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
    if (!first) first = errnoError("remove", JoinPath({path, name}), errno);
  }
  return first;
}

}  // namespace

Error ClearFolderFiles(const std::string& path, std::vector<std::string>& subfolders) {
  // O_NOFOLLOW: a folder replaced by a link after its parent's listing is
  // not followed out of the tree.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return errnoError("open", path, errno);
  }
  // The listing's batches are read straight into this buffer on the
  // thread's stack. Whether a listing still shows, or may skip, entries
  // after some were removed while it went on is left open by POSIX: a
  // listing that was broken up so is made again from the start, until one
  // removes nothing more (or was read whole in one batch).
  alignas(dirent64) char batch[LISTING_BATCH_BYTES];
  const size_t before = subfolders.size();
  Error first;
  for (bool again = true; again;) {
    size_t removed = 0;
    bool broken = false;
    for (;;) {
      const ssize_t n = ::getdents64(fd, batch, sizeof batch);
      if (n < 0) {
        if (!first) first = errnoError("readdir", path, errno);
        break;
      }
      if (n == 0) break;
      if (static_cast<size_t>(n) > sizeof batch - LARGEST_ENTRY_BYTES) broken = true;
      Error e = removeListed(fd, path, batch, static_cast<size_t>(n), subfolders, removed);
      if (e && !first) first = std::move(e);
    }
    again = broken && removed > 0 && !first;
    if (again && ::lseek(fd, 0, SEEK_SET) != 0 && !first) first = errnoError("readdir", path, errno);
    again = again && !first;
  }
  (void)::close(fd);
  // Each subfolder once, though a listing made again names it again.
  std::sort(subfolders.begin() + static_cast<std::ptrdiff_t>(before), subfolders.end());
  subfolders.erase(std::unique(subfolders.begin() + static_cast<std::ptrdiff_t>(before), subfolders.end()),
                   subfolders.end());
  return first;
}

Error RemoveEmptyFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return errnoError("remove", path, errno);
  return {};
}

Error RemoveNonFolder(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError("remove", path, errno);
  return {};
}

Error RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return errnoError("rename", from, errno);
  // A file system without the flag: the caller's lock keeps to free between
  // the check and the rename.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return errnoError("rename", from, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return errnoError("rename", from, errno);
  return {};
}

#endif  // !_WIN32
