#pragma once

#include <cstdint>
#include <string>

#include "platform/file_lock.hpp"

// qrbatch-verify's hold on the task lock {input}/Client/task{id}.lock: a run
// of qrbatch holds it exclusively for its whole life, a verification shared,
// so that no run starts (and deletes the output folder) under a check, and no
// check reports the half-made outputs of a running task.
struct VerifyLock {
  FileLock lock;        // held for the verification (released by the destructor)
  std::string problem;  // the lock file could not be examined: said as a problem, the check goes on
  std::string busy;     // a run holds it: the line that says so
  VerifyLock() = default;
  VerifyLock(const VerifyLock&) = delete;
  VerifyLock& operator=(const VerifyLock&) = delete;
  ~VerifyLock() { ReleaseLock(lock); }
};

// Takes the lock shared, without waiting and without creating the file (a
// missing lock file means that no run holds the task). Returns true when a
// run holds it: out.busy is then the one line "任务task{id}正在由qrbatch运行
// （任务锁 {lock file} 被占用），本次未作任何校验", and nothing may be checked.
bool TakeVerifyLock(const std::string& input, int64_t taskId, VerifyLock& out);
