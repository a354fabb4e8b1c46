#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"

// An exclusive lock on a file, held through an open handle. The system drops
// it when the handle is closed or the process ends in any way (a kill -9 or
// a crash included), so a lock is never left behind by a dead process.
// Linux and other POSIX systems: flock(LOCK_EX) on the open file description,
// so two handles conflict even inside one process. Windows: LockFileEx on the
// file's first byte, the file opened without delete sharing so that it
// cannot be removed while it is held.
struct FileLock {
  intptr_t fd = -1;
  bool IsHeld() const { return fd >= 0; }
};

// Opens path (creating it, permission bits 0644, when missing) and takes the
// lock without waiting. Returns no error and sets busy to false when the lock
// is taken; returns no error, sets busy to true and leaves out unheld when
// another holder has it; returns the platform's error ("lock <path>:
// <reason>") when the file cannot be opened or locked for another reason.
Error TryLockFile(const std::string& path, FileLock& out, bool& busy);

// Releases the lock and closes its handle (a lock held for the life of the
// process needs no release).
void ReleaseLock(FileLock& lock);
