#include "frontend/task_folders.hpp"

#include "generator/folders.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

SetupResult setupFolders(const std::string& input, int64_t taskId, const std::string& prefix) {
  const std::string taskName = "task" + std::to_string(taskId);
  const std::string sourcePath = JoinPath({input, "Server", taskName});
  if (StatPath(sourcePath)) return {std::nullopt, MyError{"输入文件或文件夹不存在，请检查"}.AsError()};

  QrFoders f;
  f.TaskId = taskId;
  f.BasePath = input;
  f.SourcePath = sourcePath;
  f.Prefix = prefix;

  const std::string outputFolder = JoinPath({input, "Client", taskName});
  if (!StatPath(outputFolder)) {
    if (Error e = RemoveAll(outputFolder)) return {std::nullopt, e};
  }
  f.ExcelFolderPath = JoinPath({outputFolder, "excel"});
  f.QrImageFolderPath = JoinPath({outputFolder, "qr"});
  f.ZipFolderPath = JoinPath({outputFolder, "zip"});
  f.StatusFilePath = JoinPath({outputFolder, "running.txt"});
  if (Error e = CreateFolder(f.QrImageFolderPath, {f.ZipFolderPath, f.ExcelFolderPath})) return {std::nullopt, e};
  return {std::move(f), {}};
}
