#include "platform/remove_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "tests/support/pinned_file.hpp"
#include "tests/support/scratch.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/native_path.hpp"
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
    Error e = RemoveTree(root, c.threads);
    EXPECT_FALSE(e) << e.Text();
    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(GetFile(JoinPath({scratch, "task70", "keep.png"})), "beside");
    EXPECT_FALSE(RemoveTree(root, c.threads)) << "a missing root is no error";
  }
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
  Error e = RemoveTree(root, 2);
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
  Error e = RemoveTree(root, 2);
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
  Error e = RemoveTree(root, 4);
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
  const Error removed = RemoveTree(folder, 4);
  CloseHandle(h);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed.Text().rfind("remove " + held + ": ", 0), 0u) << removed.Text();
  EXPECT_TRUE(Exists(held));
  EXPECT_FALSE(Exists(JoinPath({folder, "zip"})));
}
#endif

}  // namespace
