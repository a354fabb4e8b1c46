// Windows-only cases of the file calls: path forms that exist only there.
#include "platform/files.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/native_path.hpp"
#include "platform/paths.hpp"

namespace {

std::string tempRoot(const char* name) {
  auto p = std::filesystem::temp_directory_path() / ("qrbatch_files_win32_test_" + std::string(name));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  auto s = std::filesystem::absolute(p).u8string();
  return std::string(s.begin(), s.end());
}

std::vector<std::string> walkFiles(const std::string& root) {
  std::vector<std::string> files;
  Error e = WalkTree(root, [&](const std::string& path, const EntryInfo* info, const Error& err) {
    EXPECT_NE(info, nullptr) << err.Text();
    if (info != nullptr && info->isRegular) files.push_back(path.substr(root.size()));
    return Error();
  });
  EXPECT_FALSE(e) << e.Text();
  return files;
}

// The same small tree through each spelling of one folder: drive letter,
// long-path prefix, device prefix.
TEST(FilesWin32, PathFormsOfOneFolder) {
  const std::string root = tempRoot("forms");
  ASSERT_EQ(root[1], ':') << root;
  for (const std::string& form : {root, "\\\\?\\" + root, "\\\\.\\" + root}) {
    SCOPED_TRACE(form);
    const std::string task = JoinPath({form, "Client", "task7"});
    ASSERT_FALSE(MakeDirAll(JoinPath({task, "qr"}))) << task;
    ASSERT_FALSE(MakeDir(JoinPath({task, "qr", "1"})));
    const std::string image = JoinPath({task, "qr", "1"}) + "/二维码.png";
    ASSERT_FALSE(WriteWholeFile(image, "png", 3));
    EXPECT_FALSE(StatPath(image));
    EXPECT_EQ(walkFiles(form), std::vector<std::string>{"\\Client\\task7\\qr\\1\\二维码.png"});
    EXPECT_FALSE(RemoveAll(task));
    EXPECT_TRUE(StatPath(task));
  }
}

TEST(FilesWin32, ReadOnlyFilesAreRemoved) {
  const std::string root = tempRoot("readonly");
  const std::string file = JoinPath({root, "old", "locked.png"});
  ASSERT_FALSE(MakeDirAll(JoinPath({root, "old"})));
  ASSERT_FALSE(WriteWholeFile(file, "x", 1));
  ASSERT_TRUE(SetFileAttributesW(NativeWidePath(file).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(RemoveAll(JoinPath({root, "old"})));
  EXPECT_TRUE(StatPath(JoinPath({root, "old"})));
}

TEST(FilesWin32, ErrorsNameOperationPathAndReason) {
  const std::string root = tempRoot("errors");
  const std::string missing = JoinPath({root, "none", "a.txt"});
  FileHandle h;
  Error e = OpenForRead(missing, h);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text().rfind("open " + missing + ": ", 0), 0u) << e.Text();
  EXPECT_EQ(e.Text().find_first_of("\r\n"), std::string::npos) << e.Text();
  e = MakeDir(JoinPath({root, "none", "1"}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text().rfind("mkdir ", 0), 0u) << e.Text();
}

}  // namespace
