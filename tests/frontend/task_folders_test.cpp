#include "frontend/task_folders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "tests/support/scratch.hpp"

namespace {

using test_support::Exists;
using test_support::GetFile;
using test_support::PutFile;

// An input root with the source folder Server/task7 holding one file.
std::string inputWithSource(const std::string& name) {
  const std::string input = test_support::ScratchDir("task_folders_" + name);
  PutFile(JoinPath({input, "Server", "task7", "a.txt"}), "A1\n");
  return input;
}

bool isEmptyFolder(const std::string& path) {
  if (!IsDirectory(path)) return false;
  return std::filesystem::is_empty(test_support::U8(path));
}

// A first run creates Client, the lock file beside the output folder and the
// output folder with its three empty folders, and describes them in the
// task's record; the heartbeat file is not made here.
TEST(SetupFolders, CreatesTheOutputTreeAndTheLock) {
  const std::string input = inputWithSource("fresh");
  SetupResult r = setupFolders(input, 7, "P-");
  ASSERT_FALSE(r.err) << r.err.Text();
  ASSERT_TRUE(r.folders.has_value());
  EXPECT_TRUE(r.taskLock.IsHeld());
  const QrFoders& f = *r.folders;
  const std::string out = JoinPath({input, "Client", "task7"});
  EXPECT_EQ(f.TaskId, 7);
  EXPECT_EQ(f.BasePath, input);
  EXPECT_EQ(f.SourcePath, JoinPath({input, "Server", "task7"}));
  EXPECT_EQ(f.Prefix, "P-");
  EXPECT_EQ(f.QrAmount, 0);
  EXPECT_EQ(f.QrImageFolderPath, JoinPath({out, "qr"}));
  EXPECT_EQ(f.ZipFolderPath, JoinPath({out, "zip"}));
  EXPECT_EQ(f.ExcelFolderPath, JoinPath({out, "excel"}));
  EXPECT_EQ(f.StatusFilePath, JoinPath({out, "running.txt"}));
  for (const char* sub : {"qr", "zip", "excel"}) EXPECT_TRUE(isEmptyFolder(JoinPath({out, sub}))) << sub;
  EXPECT_FALSE(Exists(f.StatusFilePath));
  EXPECT_TRUE(Exists(JoinPath({input, "Client", "task7.lock"})));
  EXPECT_EQ(GetFile(JoinPath({input, "Server", "task7", "a.txt"})), "A1\n") << "the source is only read";
  ReleaseLock(r.taskLock);
}

// A later run removes everything an earlier run left in the output folder
// and nothing beside it: other tasks, other files under Client, the source.
TEST(SetupFolders, RemovesTheOldOutputAndNothingElse) {
  const std::string input = inputWithSource("rerun");
  const std::string out = JoinPath({input, "Client", "task7"});
  PutFile(JoinPath({out, "qr", "1", "A1.png"}), "old image");
  PutFile(JoinPath({out, "excel", "execl7-1.xlsx"}), "old workbook");
  PutFile(JoinPath({out, "zip", "1qr7.zip"}), "old archive");
  PutFile(JoinPath({out, "running.txt"}), "41");
  PutFile(JoinPath({out, "stray", "deep", "x"}), "stray");
  PutFile(JoinPath({input, "Client", "task70", "qr", "1", "B.png"}), "other task");
  PutFile(JoinPath({input, "Client", "notes.txt"}), "beside");

  SetupResult r = setupFolders(input, 7, "");
  ASSERT_FALSE(r.err) << r.err.Text();
  for (const char* sub : {"qr", "zip", "excel"}) EXPECT_TRUE(isEmptyFolder(JoinPath({out, sub}))) << sub;
  EXPECT_FALSE(Exists(JoinPath({out, "running.txt"})));
  EXPECT_FALSE(Exists(JoinPath({out, "stray"})));
  EXPECT_EQ(GetFile(JoinPath({input, "Client", "task70", "qr", "1", "B.png"})), "other task");
  EXPECT_EQ(GetFile(JoinPath({input, "Client", "notes.txt"})), "beside");
  EXPECT_EQ(GetFile(JoinPath({input, "Server", "task7", "a.txt"})), "A1\n");
  // The old output was set aside, not mixed in: once its deletion has ended
  // nothing of it is left in Client either.
  Error deleted = FinishOldOutput(r.oldOutput);
  EXPECT_FALSE(deleted) << deleted.Text();
  std::vector<std::string> client;
  for (const auto& e : std::filesystem::directory_iterator(test_support::U8(JoinPath({input, "Client"})))) {
    client.push_back(test_support::FromFsPath(e.path().filename()));
  }
  std::sort(client.begin(), client.end());
  EXPECT_EQ(client, (std::vector<std::string>{"notes.txt", "task7", "task7.lock", "task70"}));
  ReleaseLock(r.taskLock);
}

// Setups that fail: the error says why, no record is returned, no lock is
// held, and an earlier run's output stays as it was.
TEST(SetupFolders, FailuresTouchNoOutput) {
  {
    SCOPED_TRACE("missing source folder");
    const std::string input = test_support::ScratchDir("task_folders_nosource");
    PutFile(JoinPath({input, "Server", "task8", "a.txt"}), "another task's source");
    SetupResult r = setupFolders(input, 7, "P-");
    EXPECT_EQ(r.err.Text(), "[error] : 输入文件或文件夹不存在，请检查");
    EXPECT_FALSE(r.folders.has_value());
    EXPECT_FALSE(r.taskLock.IsHeld());
    EXPECT_FALSE(Exists(JoinPath({input, "Client"}))) << "nothing is created";
  }
  {
    SCOPED_TRACE("task locked by another run");
    const std::string input = inputWithSource("locked");
    const std::string lockPath = JoinPath({input, "Client", "task7.lock"});
    PutFile(JoinPath({input, "Client", "task7", "qr", "1", "A1.png"}), "the other run's image");
    FileLock other;
    bool busy = true;
    ASSERT_FALSE(TryLockFile(lockPath, other, busy));
    ASSERT_FALSE(busy);
    SetupResult r = setupFolders(input, 7, "P-");
    EXPECT_EQ(r.err.Text(),
              "[error] : 任务task7正在由另一个qrbatch运行，任务锁 " + lockPath + " 被占用；本次运行未改动任何文件");
    EXPECT_FALSE(r.folders.has_value());
    EXPECT_FALSE(r.taskLock.IsHeld());
    EXPECT_EQ(GetFile(JoinPath({input, "Client", "task7", "qr", "1", "A1.png"})), "the other run's image");
    EXPECT_FALSE(Exists(JoinPath({input, "Client", "task7", "zip"}))) << "the output folder is not touched";
    ReleaseLock(other);
    SetupResult again = setupFolders(input, 7, "P-");
    EXPECT_FALSE(again.err) << "the lock is free once the other run lets go: " << again.err.Text();
    ReleaseLock(again.taskLock);
  }
  {
    SCOPED_TRACE("Client is a file");
    const std::string input = inputWithSource("clientfile");
    PutFile(JoinPath({input, "Client"}), "not a folder");
    SetupResult r = setupFolders(input, 7, "P-");
    EXPECT_TRUE(r.err);
    EXPECT_NE(r.err.Text().find(JoinPath({input, "Client"})), std::string::npos) << r.err.Text();
    EXPECT_FALSE(r.folders.has_value());
    EXPECT_FALSE(r.taskLock.IsHeld());
    EXPECT_EQ(GetFile(JoinPath({input, "Client"})), "not a folder");
  }
}

}  // namespace
