#include "frontend/task_folders.hpp"

#include "frontend/old_output.hpp"
#include "generator/folders.hpp"
#include "layout/task_layout.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

SetupResult failed(Error e) { return {std::nullopt, std::move(e), {}, {}}; }

// Whether a lock refused to an exclusive taker is held only by shared
// holders (qrbatch-verify takes it shared, a run exclusively): a shared
// attempt then succeeds, and is released at once.
bool heldBySharers(const std::string& lockPath) {
  FileLock probe;
  bool busy = true;
  if (TryLockFileShared(lockPath, probe, busy) || busy || !probe.IsHeld()) return false;
  ReleaseLock(probe);
  return true;
}

}  // namespace

SetupResult setupFolders(const std::string& input, int64_t taskId, const std::string& prefix) {
  const std::string taskName = TaskFolderName(taskId);
  const std::string sourcePath = SourceFolderPath(input, taskId);
  if (!PathExists(sourcePath)) return failed(MyError{"输入文件或文件夹不存在，请检查"}.AsError());
  // Something that exists but is no folder (a file, a FIFO, a link to one)
  // would be scanned as an empty task.
  if (!IsDirectory(sourcePath)) return failed(MyError{"输入的源文件夹是一个文件，不是文件夹，请检查"}.AsError());

  QrFoders f;
  f.TaskId = taskId;
  f.BasePath = input;
  f.SourcePath = sourcePath;
  f.Prefix = prefix;

  // One run per task at a time: the lock file sits beside the output folder
  // (so that the output tree stays as it is) and is held until the process
  // ends. A second run is turned away before it touches anything.
  const std::string clientFolder = ClientFolderPath(input);
  if (Error e = MakeDirAll(clientFolder)) return failed(e);
  const std::string lockPath = TaskLockPath(input, taskId);
  FileLock lock;
  bool busy = false;
  if (Error e = TryLockFile(lockPath, lock, busy)) return failed(e);
  if (busy) {
    const std::string holder = heldBySharers(lockPath) ? "qrbatch-verify校验" : "另一个qrbatch运行";
    return failed(
        MyError{"任务" + taskName + "正在由" + holder + "，任务锁 " + lockPath + " 被占用；本次运行未改动任何文件"}
            .AsError());
  }

  const std::string outputFolder = OutputFolderPath(input, taskId);
  OldOutputDeletion oldOutput;
  if (Error e = SetAsideOldOutput(clientFolder, taskName, oldOutput)) return failed(e);
  f.ExcelFolderPath = JoinPath({outputFolder, EXCEL_FOLDER});
  f.QrImageFolderPath = JoinPath({outputFolder, IMAGE_FOLDER});
  f.ZipFolderPath = JoinPath({outputFolder, ARCHIVE_FOLDER});
  f.StatusFilePath = JoinPath({outputFolder, STATUS_FILE});
  if (Error e = CreateFolder(f.QrImageFolderPath, {f.ZipFolderPath, f.ExcelFolderPath})) {
    SetupResult r = failed(e);
    r.outputMade = IsDirectory(outputFolder);
    r.oldOutput = std::move(oldOutput);
    return r;
  }
  return {std::move(f), {}, lock, std::move(oldOutput)};
}
