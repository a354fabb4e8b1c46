#include "platform/remove_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/threads.hpp"
#include "tests/support/pinned_file.hpp"
#include "tests/support/scratch.hpp"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>

#include "platform/native_path.hpp"
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;
using test_support::Exists;
using test_support::GetFile;
using test_support::PutFile;
using test_support::U8;

// A previous output's shape: image folders, workbooks, archives, a heartbeat,
// and folders nested deeper than any run makes.
void putOutputTree(const std::string& root, int folders, int filesPerFolder) {
  for (int d = 1; d <= folders; ++d) {
    for (int i = 0; i < filesPerFolder; ++i) {
      std::string name = std::to_string(i);
      name.append(".png");
      PutFile(JoinPath({root, "qr", std::to_string(d), name}), "png");
    }
  }
  PutFile(JoinPath({root, "excel", "execl7-1.xlsx"}), "xlsx");
  PutFile(JoinPath({root, "zip", "1qr7.zip"}), "zip");
  PutFile(JoinPath({root, "running.txt"}), "3");
  PutFile(JoinPath({root, "deep", "a", "b", "c", "d", "x.png"}), "deep");
  fs::create_directories(U8(JoinPath({root, "empty", "empty"})));
}

// Every shape of tree goes whole, with any number of threads; a root that
// is missing is no error.
TEST(RemoveTree, RemovesWholeTreesWithAnyThreadCount) {
  struct Case {
    int folders, files, threads;
  };
  // 4,000 names fill more than one batch of a folder's listing: its removals
  // begin before its listing ends.
  for (const Case& c : std::vector<Case>{
           {0, 0, 1}, {1, 1, 1}, {3, 50, 1}, {3, 50, 2}, {12, 20, 4}, {5, 5, 64}, {2, 4000, 1}, {2, 4000, 3}}) {
    SCOPED_TRACE(std::to_string(c.folders) + " folders of " + std::to_string(c.files) + ", " +
                 std::to_string(c.threads) + " threads");
    const std::string scratch = test_support::ScratchDir("remove_tree_shapes");
    const std::string root = JoinPath({scratch, "task7"});
    putOutputTree(root, c.folders, c.files);
    PutFile(JoinPath({scratch, "task70", "keep.png"}), "beside");
    RemovalError e = RemoveTree(root, c.threads);
    EXPECT_FALSE(e) << e.Text();
    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(GetFile(JoinPath({scratch, "task70", "keep.png"})), "beside");
    EXPECT_FALSE(RemoveTree(root, c.threads)) << "a missing root is no error";
  }
}

// Helper threads that the system refuses are done without: the calling
// thread removes everything itself.
TEST(RemoveTree, RemovesEverythingWhenNoHelperStarts) {
  const std::string scratch = test_support::ScratchDir("remove_tree_refused");
  const std::string root = JoinPath({scratch, "task7"});
  putOutputTree(root, 4, 30);
  RefuseThreadStartsForTest(100);
  const RemovalError e = RemoveTree(root, 8);
  RefuseThreadStartsForTest(0);
  EXPECT_FALSE(e) << e.Text();
  EXPECT_FALSE(Exists(root));
}

// A root that is a file goes as a file.
TEST(RemoveTree, RemovesAFileRoot) {
  const std::string scratch = test_support::ScratchDir("remove_tree_file");
  const std::string file = JoinPath({scratch, "task7"});
  PutFile(file, "not a folder");
  EXPECT_FALSE(RemoveTree(file, 2));
  EXPECT_FALSE(Exists(file));
}

// Read-only files (and a read-only folder attribute on Windows) do not stop
// the deletion.
TEST(RemoveTree, RemovesReadOnlyEntries) {
  const std::string scratch = test_support::ScratchDir("remove_tree_readonly");
  const std::string root = JoinPath({scratch, "task7"});
  const std::string file = JoinPath({root, "qr", "1", "A.png"});
  PutFile(file, "png");
  fs::permissions(U8(file), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesW(NativeWidePath(JoinPath({root, "qr"})).c_str(), FILE_ATTRIBUTE_READONLY));
#endif
  RemovalError e = RemoveTree(root, 2);
  EXPECT_FALSE(e) << e.Text();
  EXPECT_FALSE(Exists(root));
}

// Links inside the tree, to a folder or a file outside it, are removed as
// links: what they point to stays untouched.
TEST(RemoveTree, RemovesLinksWithoutFollowingThem) {
  const std::string scratch = test_support::ScratchDir("remove_tree_links");
  const std::string root = JoinPath({scratch, "task7"});
  const std::string outside = JoinPath({scratch, "outside"});
  PutFile(JoinPath({outside, "keep", "precious.png"}), "keep me");
  PutFile(JoinPath({root, "qr", "1", "A.png"}), "png");
  std::error_code ec;
  fs::create_directory_symlink(U8(JoinPath({outside, "keep"})), U8(JoinPath({root, "qr", "1", "folder-link"})), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  fs::create_symlink(U8(JoinPath({outside, "keep", "precious.png"})), U8(JoinPath({root, "file-link"})), ec);
  ASSERT_FALSE(ec) << ec.message();
  RemovalError e = RemoveTree(root, 2);
  EXPECT_FALSE(e) << e.Text();
  EXPECT_FALSE(Exists(root));
  EXPECT_EQ(GetFile(JoinPath({outside, "keep", "precious.png"})), "keep me");
}

// Removes the tree of folders of filesPerFolder files around one file that
// cannot be removed: it stays with the folders above it and is named in the
// error; everything else is removed all the same.
void removeAroundAStuckFile(int filesPerFolder) {
  const std::string scratch = test_support::ScratchDir("remove_tree_stuck");
  const std::string root = JoinPath({scratch, "task7"});
  putOutputTree(root, 4, filesPerFolder);
  const std::string stuck = JoinPath({root, "qr", "2", "3.png"});
#ifdef _WIN32
  // Held open by another program that does not share deletion.
  HANDLE held = CreateFileW(NativeWidePath(stuck).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  const test_support::PinnedFile pin = test_support::PinFile(stuck);
  if (!pin.pinned) GTEST_SKIP() << "cannot pin a file here";
#endif
  RemovalError e = RemoveTree(root, 4);
#ifdef _WIN32
  CloseHandle(held);
#else
  test_support::UnpinFile(pin);
#endif
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text().rfind("remove " + stuck + ": ", 0), 0u) << e.Text();
  EXPECT_TRUE(Exists(stuck));
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(U8(root))) {
    left.push_back(test_support::FromFsPath(entry.path()).substr(root.size() + 1));
  }
  std::sort(left.begin(), left.end());
  const std::vector<std::string> want = {JoinPath({"qr"}), JoinPath({"qr", "2"}), JoinPath({"qr", "2", "3.png"})};
  EXPECT_EQ(left, want);
}

// A file that cannot be removed, in small folders and in folders listed in
// several batches.
TEST(RemoveTree, WhatCannotBeRemovedStaysAndIsNamed) {
  for (const int files : {20, 4000}) {
    SCOPED_TRACE(std::to_string(files) + " files per folder");
    removeAroundAStuckFile(files);
  }
}

// Emptying keeps the folder and removes everything in it; a missing folder
// is no error.
TEST(EmptyFolder, RemovesEverythingInsideAndKeepsTheFolder) {
  const std::string scratch = test_support::ScratchDir("empty_folder");
  const std::string root = JoinPath({scratch, "task7"});
  putOutputTree(root, 3, 20);
  const RemovalError e = EmptyFolder(root, 4);
  EXPECT_FALSE(e) << e.Text();
  ASSERT_TRUE(fs::is_directory(U8(root)));
  EXPECT_TRUE(fs::is_empty(U8(root)));
  EXPECT_FALSE(EmptyFolder(JoinPath({scratch, "missing"}), 2));
  EXPECT_FALSE(Exists(JoinPath({scratch, "missing"})));
}

#ifndef _WIN32
// A folder that takes no new entries is found before anything in it goes:
// its contents stay whole. (Root is stopped by the immutable flag, anyone
// else by a folder without write permission.)
TEST(EmptyFolder, FolderThatTakesNoNewEntriesKeepsEverything) {
  const std::string scratch = test_support::ScratchDir("empty_folder_locked");
  const std::string root = JoinPath({scratch, "task7"});
  putOutputTree(root, 2, 5);
  const test_support::PinnedFile pin = test_support::PinFile(root);  // the immutable flag on the folder itself
  const bool byMode = !pin.immutable && ::chmod(root.c_str(), 0555) == 0;
  if (!pin.immutable && !byMode) {
    GTEST_SKIP() << "cannot lock a folder here";
  }
  const RemovalError e = EmptyFolder(root, 2);
  if (pin.immutable) test_support::UnpinFile(pin);
  if (byMode) (void)::chmod(root.c_str(), 0755);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text().rfind("mkdir " + JoinPath({root, ".qrbatch-write-check"}) + ": ", 0), 0u) << e.Text();
  EXPECT_EQ(GetFile(JoinPath({root, "qr", "2", "4.png"})), "png");
  EXPECT_EQ(GetFile(JoinPath({root, "deep", "a", "b", "c", "d", "x.png"})), "deep");
}

// Makes, relative to open folders, a chain of depth folders with names of
// nameLength bytes below root (deeper than PATH_MAX where the sum says so),
// with a file and a sibling folder holding a file at every level.
void putDeepChain(const std::string& root, int depth, size_t nameLength) {
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string name(nameLength, 'd');
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << "level " << level;
    ASSERT_EQ(::mkdirat(fd, "side", 0755), 0);
    for (const char* file : {"f.png", "side/g.png"}) {
      const int file_fd = ::openat(fd, file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file_fd, 0);
      ::close(file_fd);
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
}

// A tree nested deeper than the longest path the system takes, and deeper
// than the folders a deletion keeps open while they wait: every folder is
// reached from its open parent (and opened again from it where it was
// closed), so the whole tree goes, with any number of threads.
TEST(RemoveTree, RemovesTreesDeeperThanAnyPath) {
  struct Case {
    int depth;
    size_t nameLength;
    int threads;
  };
  for (const Case& c : std::vector<Case>{{24, 250, 1}, {24, 250, 4}, {300, 20, 1}, {300, 20, 8}}) {
    SCOPED_TRACE(std::to_string(c.depth) + " levels of " + std::to_string(c.nameLength) + "-byte names, " +
                 std::to_string(c.threads) + " threads");
    ASSERT_GT(static_cast<size_t>(c.depth) * (c.nameLength + 1), static_cast<size_t>(PATH_MAX));
    const std::string scratch = test_support::ScratchDir("remove_tree_deep");
    const std::string root = JoinPath({scratch, ".task7.deleting.1"});
    putDeepChain(root, c.depth, c.nameLength);
    const RemovalError e = RemoveTree(root, c.threads);
    EXPECT_FALSE(e) << e.Text();
    EXPECT_FALSE(Exists(root));
    if (Exists(root)) {
      ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);  // the next case's scratch folder
    }
  }
}

// Mounts what at where for the length of a test (root only).
struct Mount {
  std::string where;
  bool mounted = false;
  Mount(const std::string& what, const std::string& at, bool bind) : where(at) {
    mounted = ::mount(what.c_str(), at.c_str(), bind ? nullptr : "tmpfs", bind ? MS_BIND : 0, nullptr) == 0;
  }
  ~Mount() {
    if (mounted) (void)::umount2(where.c_str(), MNT_DETACH);
  }
};

// A mount point inside the tree, of another device (tmpfs) or of the same
// one (a bind mount: same device, another mount), is never entered: what is
// mounted there stays whole, the mount point is named, and everything else
// goes. Emptying a folder that is itself a mount point empties it (its
// contents are its own) and keeps it; removing it leaves it alone.
TEST(RemoveTree, NeverEntersAMountPoint) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  for (const bool bind : {true, false}) {
    SCOPED_TRACE(bind ? "bind mount" : "tmpfs");
    const std::string scratch = test_support::ScratchDir("remove_tree_mount");
    const std::string root = JoinPath({scratch, ".task7.deleting.1"});
    const std::string keep = JoinPath({scratch, "keep"});
    const std::string view = JoinPath({root, "qr", "view"});
    putOutputTree(root, 2, 5);
    fs::create_directories(U8(view));
    fs::create_directories(U8(keep));
    Mount m(keep, view, bind);
    if (!m.mounted) GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    PutFile(JoinPath({view, "precious.png"}), "keep me");
    const RemovalError e = RemoveTree(root, 4);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.Text(), "remove " + view + ": Device or resource busy (another device or mount: not entered)");
    EXPECT_EQ(GetFile(JoinPath({view, "precious.png"})), "keep me");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(U8(JoinPath({root, "qr"})))) {
      left.push_back(test_support::FromFsPath(entry.path().filename()));
    }
    EXPECT_EQ(left, std::vector<std::string>{"view"});
    EXPECT_FALSE(Exists(JoinPath({root, "zip"})));

    // The mount point as the root itself.
    const RemovalError whole = RemoveTree(view, 2);
    EXPECT_EQ(whole.Text(), "remove " + view + ": Device or resource busy (another device or mount: not entered)");
    EXPECT_EQ(GetFile(JoinPath({view, "precious.png"})), "keep me");
    const RemovalError emptied = EmptyFolder(view, 2);
    EXPECT_FALSE(emptied) << emptied.Text();
    EXPECT_TRUE(fs::is_directory(U8(view)));
    EXPECT_TRUE(fs::is_empty(U8(view)));
  }
}
#endif

// The rename aside: one step, an existing target is never replaced.
TEST(RenameNoReplace, MovesAFolderAndRefusesAnExistingTarget) {
  const std::string scratch = test_support::ScratchDir("rename_no_replace");
  const std::string from = JoinPath({scratch, "task7"});
  const std::string to = JoinPath({scratch, ".task7.deleting.1"});
  PutFile(JoinPath({from, "qr", "1", "A.png"}), "png");
  EXPECT_FALSE(RenameNoReplace(from, to));
  EXPECT_FALSE(Exists(from));
  EXPECT_EQ(GetFile(JoinPath({to, "qr", "1", "A.png"})), "png");
  PutFile(JoinPath({from, "new.png"}), "new");
  fs::create_directories(U8(JoinPath({scratch, "empty"})));
  Error e = RenameNoReplace(from, JoinPath({scratch, "empty"}));
  EXPECT_EQ(e.Text().rfind("rename " + from + ": ", 0), 0u) << e.Text();
  EXPECT_EQ(GetFile(JoinPath({from, "new.png"})), "new");
  EXPECT_TRUE(RenameNoReplace(JoinPath({scratch, "missing"}), JoinPath({scratch, "x"})));
}

#ifdef _WIN32
// A file held open by another program without shared deletion, as a rerun
// meets it in the old output. Windows refuses to rename a folder with such a
// file inside (the rerun then deletes in place); the deletion leaves the
// file where it is and names it. Where the rename goes through all the same
// (Wine), the deletion of the renamed folder names the file there. Either
// way the file is never lost unreported.
TEST(RenameNoReplace, FolderWithAFileHeldOpen) {
  const std::string scratch = test_support::ScratchDir("rename_held_open");
  const std::string from = JoinPath({scratch, "task7"});
  const std::string to = JoinPath({scratch, ".task7.deleting.1"});
  putOutputTree(from, 2, 5);
  HANDLE h = CreateFileW(NativeWidePath(JoinPath({from, "qr", "2", "3.png"})).c_str(), GENERIC_READ, FILE_SHARE_READ,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const Error renamed = RenameNoReplace(from, to);
  const std::string folder = renamed ? from : to;
  if (renamed) {
    EXPECT_EQ(renamed.Text().rfind("rename " + from + ": ", 0), 0u) << renamed.Text();
  }
  const std::string held = JoinPath({folder, "qr", "2", "3.png"});
  const RemovalError removed = RemoveTree(folder, 4);
  CloseHandle(h);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed.Text().rfind("remove " + held + ": ", 0), 0u) << removed.Text();
  EXPECT_TRUE(Exists(held));
  EXPECT_FALSE(Exists(JoinPath({folder, "zip"})));
}

// Makes the folder link a junction to target (an absolute path): a mount
// point reparse point, as "mklink /J" makes. False where the system does not
// take one (Wine 8 answers ERROR_NOT_SUPPORTED).
bool makeJunction(const std::string& link, const std::string& target, DWORD& code) {
  const std::wstring w = NativeWidePath(link);
  if (!CreateDirectoryW(w.c_str(), nullptr)) {
    code = GetLastError();
    return false;
  }
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    code = GetLastError();
    return false;
  }
  // REPARSE_DATA_BUFFER's mount point form: tag, data length, a reserved
  // word, then the substitute name ("\??\C:\...") and the print name,
  // each NUL-terminated, with their offsets and lengths in bytes.
  const std::wstring substitute = L"\\??\\" + Utf8ToWide(target);
  const std::wstring print = Utf8ToWide(target);
  std::vector<WORD> names(substitute.begin(), substitute.end());
  names.push_back(0);
  names.insert(names.end(), print.begin(), print.end());
  names.push_back(0);
  const WORD header[] = {0, static_cast<WORD>(substitute.size() * 2), static_cast<WORD>((substitute.size() + 1) * 2),
                         static_cast<WORD>(print.size() * 2)};
  const WORD dataLength = static_cast<WORD>(sizeof header + names.size() * 2);
  std::vector<char> buffer(8 + dataLength);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  std::memcpy(buffer.data() + 4, &dataLength, 2);
  std::memcpy(buffer.data() + 8, header, sizeof header);
  std::memcpy(buffer.data() + 8 + sizeof header, names.data(), names.size() * 2);
  DWORD got = 0;
  const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                                  0, &got, nullptr) != 0;
  code = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (!ok) RemoveDirectoryW(w.c_str());
  return ok;
}

// A junction in the tree (the reparse point that "mklink /J" and a mounted
// folder both are) is removed as itself: the folder it stands for, outside
// the tree, keeps its files. So is a junction given as the root.
TEST(RemoveTree, RemovesJunctionsWithoutFollowingThem) {
  const std::string scratch = test_support::ScratchDir("remove_tree_junction");
  const std::string root = JoinPath({scratch, "task7"});
  const std::string outside = JoinPath({scratch, "outside"});
  PutFile(JoinPath({outside, "precious.png"}), "keep me");
  PutFile(JoinPath({root, "qr", "1", "A.png"}), "png");
  DWORD code = 0;
  if (!makeJunction(JoinPath({root, "qr", "1", "view"}), outside, code)) {
    GTEST_SKIP() << "this system makes no junctions: " << SystemErrorText(code);
  }
  RemovalError e = RemoveTree(root, 2);
  EXPECT_FALSE(e) << e.Text();
  EXPECT_FALSE(Exists(root));
  EXPECT_EQ(GetFile(JoinPath({outside, "precious.png"})), "keep me");

  ASSERT_TRUE(makeJunction(JoinPath({scratch, "junction-root"}), outside, code)) << SystemErrorText(code);
  e = RemoveTree(JoinPath({scratch, "junction-root"}), 2);
  EXPECT_FALSE(e) << e.Text();
  EXPECT_FALSE(Exists(JoinPath({scratch, "junction-root"})));
  EXPECT_EQ(GetFile(JoinPath({outside, "precious.png"})), "keep me");
}
#endif

}  // namespace
