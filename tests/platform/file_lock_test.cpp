#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "tests/support/scratch.hpp"

#ifndef _WIN32
#include <signal.h>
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
