#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"

// A lock on a file, held through an open handle: exclusive (one holder) or
// shared (any number of shared holders, no exclusive one). The system drops
// it when the handle is closed or the process ends in any way (a kill -9 or
// a crash included), so a lock is never left behind by a dead process.
// Linux and other POSIX systems: flock (LOCK_EX or LOCK_SH) on the open file description,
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

// Opens path for reading only, without creating it, and takes a shared lock
// without waiting: any number of shared holders may have it at once, an
// exclusive holder keeps them all out (and they keep it out). Returns no
// error with busy false and out held when the lock is taken; no error, busy
// true and out unheld when an exclusive holder has it; no error, busy false
// and out unheld when the file does not exist (no holder can have it); the
// platform's error ("lock <path>: <reason>") otherwise, also without waiting
// for something that is not a regular file ("lock <path>: not a regular
// file": a FIFO's open would wait for a writer). Windows: the file is
// opened with read and write sharing, so an exclusive TryLockFile can still
// open it (and is then refused the lock).
Error TryLockFileShared(const std::string& path, FileLock& out, bool& busy);
