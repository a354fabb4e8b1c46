#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "tests/support/scratch.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string tempRoot(const char* name) { return test_support::ScratchDir("file_lock_test_" + std::string(name)); }

// A second holder is turned away (two handles conflict inside one process
// too) until the first releases the lock.
TEST(FileLock, SecondHolderIsBusyUntilTheFirstReleases) {
  const std::string path = JoinPath({tempRoot("busy"), "task7.lock"});
  FileLock first, second;
  bool busy = true;
  ASSERT_FALSE(TryLockFile(path, first, busy));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(first.IsHeld());
  EXPECT_TRUE(PathExists(path));  // created when missing

  ASSERT_FALSE(TryLockFile(path, second, busy));
  EXPECT_TRUE(busy);
  EXPECT_FALSE(second.IsHeld());

  ReleaseLock(first);
  EXPECT_FALSE(first.IsHeld());
  ASSERT_FALSE(TryLockFile(path, second, busy));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(second.IsHeld());
  ReleaseLock(second);
}

// Shared holders (verifications) coexist; any of them keeps the exclusive
// taker (a run) out, and an exclusive holder keeps every shared taker out.
TEST(FileLock, SharedHoldersCoexistAndExcludeTheExclusiveOne) {
  const std::string path = JoinPath({tempRoot("shared"), "task7.lock"});
  FileLock exclusive, shared1, shared2;
  bool busy = true;
  ASSERT_FALSE(TryLockFile(path, exclusive, busy));  // makes the file
  ReleaseLock(exclusive);

  ASSERT_FALSE(TryLockFileShared(path, shared1, busy));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(shared1.IsHeld());
  ASSERT_FALSE(TryLockFileShared(path, shared2, busy));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(shared2.IsHeld());
  ASSERT_FALSE(TryLockFile(path, exclusive, busy));
  EXPECT_TRUE(busy);
  EXPECT_FALSE(exclusive.IsHeld());

  ReleaseLock(shared1);
  ASSERT_FALSE(TryLockFile(path, exclusive, busy));
  EXPECT_TRUE(busy);  // the second shared holder still has it
  ReleaseLock(shared2);
  ASSERT_FALSE(TryLockFile(path, exclusive, busy));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(exclusive.IsHeld());

  ASSERT_FALSE(TryLockFileShared(path, shared1, busy));
  EXPECT_TRUE(busy);
  EXPECT_FALSE(shared1.IsHeld());
  ReleaseLock(exclusive);
  ASSERT_FALSE(TryLockFileShared(path, shared1, busy));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(shared1.IsHeld());
  ReleaseLock(shared1);
}

// A missing file (or folder) is no error and no holder, and nothing is made.
TEST(FileLock, SharedLockOfAMissingFileMakesNothing) {
  const std::string root = tempRoot("shared_missing");
  for (const std::string& path : {JoinPath({root, "task7.lock"}), JoinPath({root, "Client", "task7.lock"})}) {
    FileLock lock;
    bool busy = true;
    Error e = TryLockFileShared(path, lock, busy);
    EXPECT_FALSE(e) << e.Text();
    EXPECT_FALSE(busy);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(PathExists(path));
  }
  EXPECT_TRUE(std::filesystem::is_empty(test_support::U8(root)));
}

#ifndef _WIN32
// A path below a file is an error naming it. (Windows reports such a path
// as not found: no run can hold a lock there either.)
TEST(FileLock, SharedLockUnderAFileIsAnError) {
  const std::string root = tempRoot("shared_error");
  test_support::PutFile(JoinPath({root, "Client"}), "a file");
  const std::string path = JoinPath({root, "Client", "task7.lock"});
  FileLock lock;
  bool busy = true;
  Error e = TryLockFileShared(path, lock, busy);
  ASSERT_TRUE(e);
  EXPECT_FALSE(busy);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(e.Text().rfind("lock " + path + ": ", 0), 0u) << e.Text();
}
#endif

#ifndef _WIN32
// A FIFO in the lock file's place is refused at once (a plain open for
// reading would wait for a writer for ever), in a child that an alarm ends
// should the open wait.
TEST(FileLock, SharedLockOnAFifoIsRefusedAtOnce) {
  const std::string path = JoinPath({tempRoot("shared_fifo"), "task7.lock"});
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);
    FileLock lock;
    bool busy = true;
    const Error e = TryLockFileShared(path, lock, busy);
    _exit(e.Text() == "lock " + path + ": " + std::string(NOT_A_REGULAR_FILE) && !busy && !lock.IsHeld() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the open waited (ended by the alarm)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(FileLock, FileThatCannotBeMadeIsAnError) {
  const std::string path = JoinPath({tempRoot("missing"), "no", "task7.lock"});
  FileLock lock;
  bool busy = true;
  Error e = TryLockFile(path, lock, busy);
  ASSERT_TRUE(e);
  EXPECT_FALSE(busy);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(e.Text().rfind("lock " + path + ": ", 0), 0u) << e.Text();
}

#ifndef _WIN32
// A holder killed with SIGKILL leaves no stale lock: the system drops it.
TEST(FileLock, KilledHolderLeavesNoLock) {
  const std::string path = JoinPath({tempRoot("killed"), "task7.lock"});
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock held;
    bool busy = true;
    char ok = (!TryLockFile(path, held, busy) && !busy) ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');
  FileLock lock;
  bool busy = false;
  ASSERT_FALSE(TryLockFile(path, lock, busy));
  EXPECT_TRUE(busy);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(TryLockFile(path, lock, busy));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(lock.IsHeld());
  ReleaseLock(lock);
}
#endif

}  // namespace
