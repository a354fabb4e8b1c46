#include "frontend/old_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/threads.hpp"
#include "tests/support/pinned_file.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Exists;
using test_support::GetFile;
using test_support::PutFile;

// The names in a Client folder, sorted.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(test_support::U8(folder))) {
    names.push_back(test_support::FromFsPath(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void putOldOutput(const std::string& output) {
  for (int d = 1; d <= 3; ++d) {
    for (int i = 0; i < 30; ++i) PutFile(JoinPath({output, "qr", std::to_string(d), std::to_string(i) + ".png"}), "o");
  }
  PutFile(JoinPath({output, "excel", "execl7-1.xlsx"}), "old workbook");
  PutFile(JoinPath({output, "zip", "1qr7.zip"}), "old archive");
  PutFile(JoinPath({output, "running.txt"}), "12");
}

Error renameFails(const std::string& from, const std::string& to) {
  (void)to;
  return PathError("rename", from, "held open by another program");
}

// The old output is gone from its place at once; it and the leftovers of
// this task's killed runs (".task7.deleting.{n}", n all digits) are deleted
// in the background; other tasks' folders and leftovers, names that only
// begin like a leftover, and other files in Client, stay.
TEST(SetAsideOldOutput, DeletesTheOutputAndThisTasksLeftovers) {
  const std::string client = test_support::ScratchDir("old_output_leftovers");
  putOldOutput(JoinPath({client, "task7"}));
  putOldOutput(JoinPath({client, ".task7.deleting.3"}));  // a run killed while deleting
  PutFile(JoinPath({client, ".task7.deleting.007", "a.png"}), "a leftover too");
  std::vector<std::string> notLeftovers = {".task7.deleting.bak", ".task7.deleting.2x", ".task7.deleting.-1",
                                           ".task7.deleting.1.bak"};
#ifndef _WIN32
  notLeftovers.push_back(".task7.deleting.");  // Windows drops a name's final dot
#endif
  for (const std::string& name : notLeftovers) PutFile(JoinPath({client, name, "keep.png"}), "not a leftover");
  PutFile(JoinPath({client, ".task70.deleting.1", "b.png"}), "another task's leftover");
  PutFile(JoinPath({client, "task70", "qr", "1", "c.png"}), "another task");
  PutFile(JoinPath({client, "task7.lock"}), "");
  OldOutputDeletion deletion;
  Error e = SetAsideOldOutput(client, "task7", deletion);
  ASSERT_FALSE(e) << e.Text();
  EXPECT_FALSE(Exists(JoinPath({client, "task7"}))) << "the task folder is free once setup returns";
  EXPECT_EQ(deletion.setAside, JoinPath({client, ".task7.deleting.8"}));
  Error done = FinishOldOutput(deletion);
  EXPECT_FALSE(done) << done.Text();
  std::vector<std::string> want = notLeftovers;
  want.insert(want.end(), {".task70.deleting.1", "task7.lock", "task70"});
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entries(client), want);
  for (const std::string& name : notLeftovers)
    EXPECT_EQ(GetFile(JoinPath({client, name, "keep.png"})), "not a leftover");
  EXPECT_EQ(GetFile(JoinPath({client, "task70", "qr", "1", "c.png"})), "another task");
  EXPECT_FALSE(FinishOldOutput(deletion)) << "finishing twice is harmless";
}

// Without a thread to coordinate the deletion, everything is deleted before
// setup returns; the wait then has nothing left to wait for.
TEST(SetAsideOldOutput, DeletesAtOnceWithoutAThreadToSpare) {
  const std::string client = test_support::ScratchDir("old_output_no_thread");
  putOldOutput(JoinPath({client, "task7"}));
  putOldOutput(JoinPath({client, ".task7.deleting.2"}));
  OldOutputDeletion deletion;
  RefuseThreadStartsForTest(1);
  Error e = SetAsideOldOutput(client, "task7", deletion);
  RefuseThreadStartsForTest(0);
  ASSERT_FALSE(e) << e.Text();
  EXPECT_EQ(deletion.setAside, JoinPath({client, ".task7.deleting.3"}));
  EXPECT_TRUE(entries(client).empty()) << "deleted before setup returned";
  EXPECT_FALSE(FinishOldOutput(deletion));
}

// A first run: nothing to set aside, nothing to wait for.
TEST(SetAsideOldOutput, NothingToDeleteOnAFirstRun) {
  const std::string client = test_support::ScratchDir("old_output_first");
  OldOutputDeletion deletion;
  EXPECT_FALSE(SetAsideOldOutput(client, "task7", deletion));
  EXPECT_TRUE(deletion.setAside.empty());
  EXPECT_FALSE(FinishOldOutput(deletion));
  EXPECT_TRUE(entries(client).empty());
}

// A rename that fails falls back to emptying the task folder in place before
// setup goes on; the folder itself stays (it may be a mount point, or its
// parent may take no changes: the run needs an empty folder, not a new one).
TEST(SetAsideOldOutput, FailedRenameEmptiesTheFolderAndKeepsIt) {
  const std::string client = test_support::ScratchDir("old_output_norename");
  putOldOutput(JoinPath({client, "task7"}));
  OldOutputDeletion deletion;
  Error e = SetAsideOldOutput(client, "task7", deletion, renameFails);
  ASSERT_FALSE(e) << e.Text();
  EXPECT_TRUE(deletion.setAside.empty());
  EXPECT_TRUE(IsDirectory(JoinPath({client, "task7"})));
  EXPECT_TRUE(fs::is_empty(test_support::U8(JoinPath({client, "task7"}))));
  EXPECT_FALSE(FinishOldOutput(deletion));
  EXPECT_EQ(entries(client), std::vector<std::string>{"task7"});
}

// A failed rename and a file that cannot be removed: the setup fails naming
// it, and the file stays where it was (nothing new will mix with it).
TEST(SetAsideOldOutput, FailedRenameAndStuckFileFailsTheSetup) {
  const std::string client = test_support::ScratchDir("old_output_stuck_in_place");
  putOldOutput(JoinPath({client, "task7"}));
  const std::string stuck = JoinPath({client, "task7", "qr", "2", "5.png"});
  const test_support::PinnedFile pin = test_support::PinFile(stuck);
  if (!pin.pinned) GTEST_SKIP() << "cannot pin a file here";
  OldOutputDeletion deletion;
  Error e = SetAsideOldOutput(client, "task7", deletion, renameFails);
  test_support::UnpinFile(pin);
  EXPECT_EQ(e.Text().rfind("remove " + stuck + ": ", 0), 0u) << e.Text();
  EXPECT_TRUE(Exists(stuck));
  EXPECT_FALSE(Exists(JoinPath({client, "task7", "zip"})));
}

// A set-aside folder that cannot be deleted completely: the wait reports
// what stays under its hidden name, and the next run deletes it.
TEST(SetAsideOldOutput, LeftoverThatCannotBeDeletedIsReportedAndRetried) {
  const std::string client = test_support::ScratchDir("old_output_stuck_aside");
  putOldOutput(JoinPath({client, "task7"}));
  const std::string asideStuck = JoinPath({client, ".task7.deleting.1", "qr", "2", "5.png"});
  const test_support::PinnedFile pin = test_support::PinFile(JoinPath({client, "task7", "qr", "2", "5.png"}));
  if (!pin.pinned) GTEST_SKIP() << "cannot pin a file here";
  OldOutputDeletion deletion;
  Error e = SetAsideOldOutput(client, "task7", deletion);
  ASSERT_FALSE(e) << e.Text();
  EXPECT_FALSE(Exists(JoinPath({client, "task7"})));
  Error done = FinishOldOutput(deletion);
  const std::string aside = JoinPath({client, ".task7.deleting.1"});
  EXPECT_EQ(done.Text().rfind(aside + ": remove " + asideStuck + ": ", 0), 0u) << done.Text();
  EXPECT_EQ(entries(client), std::vector<std::string>{".task7.deleting.1"});
  EXPECT_TRUE(Exists(asideStuck));
  test_support::UnpinFile(test_support::PinnedFile{asideStuck, pin.immutable, pin.pinned});

  putOldOutput(JoinPath({client, "task7"}));
  OldOutputDeletion next;
  ASSERT_FALSE(SetAsideOldOutput(client, "task7", next));
  EXPECT_EQ(next.setAside, JoinPath({client, ".task7.deleting.2"}));
  Error nextDone = FinishOldOutput(next);
  EXPECT_FALSE(nextDone) << nextDone.Text();
  EXPECT_TRUE(entries(client).empty());
}

}  // namespace
