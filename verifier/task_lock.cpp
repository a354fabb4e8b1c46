/*
 * Tries for the task lock and sorts the outcome into three: go on, go on with a problem to report,
 * or stop because the task is running.
 */
#include "verifier/task_lock.hpp"

#include "layout/task_layout.hpp"
#include "text/quote.hpp"

bool TakeVerifyLock(const std::string& input, int64_t taskId, VerifyLock& out) {
  const std::string path = TaskLockPath(input, taskId);
  bool busy = false;
  if (Error e = TryLockFileShared(path, out.lock, busy)) {
    out.problem = "无法检查任务锁，不能确定没有qrbatch正在运行该任务：" + e.Text();
    return false;
  }
  if (!busy) return false;
  out.busy = "任务" + TaskFolderName(taskId) + "正在由qrbatch运行（任务锁 " + ConsoleText(path) +
             " 被占用），本次未作任何校验";
  return true;
}
