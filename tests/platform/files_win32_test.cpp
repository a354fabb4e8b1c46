// Windows-only cases of the file calls: path forms that exist only there.
#include "platform/files.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dir_entries.hpp"
#include "platform/native_path.hpp"
#include "platform/paths.hpp"
#include "tests/support/scratch.hpp"

namespace {

std::string tempRoot(const char* name) { return test_support::ScratchDir("files_win32_test_" + std::string(name)); }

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
    EXPECT_TRUE(PathExists(image));
    EXPECT_EQ(walkFiles(form), std::vector<std::string>{"\\Client\\task7\\qr\\1\\二维码.png"});
    EXPECT_FALSE(RemoveAll(task));
    EXPECT_FALSE(PathExists(task));
  }
}

TEST(FilesWin32, ReadOnlyFilesAreRemoved) {
  const std::string root = tempRoot("readonly");
  const std::string file = JoinPath({root, "old", "locked.png"});
  ASSERT_FALSE(MakeDirAll(JoinPath({root, "old"})));
  ASSERT_FALSE(WriteWholeFile(file, "x", 1));
  ASSERT_TRUE(SetFileAttributesW(NativeWidePath(file).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(RemoveAll(JoinPath({root, "old"})));
  EXPECT_FALSE(PathExists(JoinPath({root, "old"})));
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

// A device opens at once but its reads may wait for input: it is refused,
// a disk file is opened.
TEST(FilesWin32, OpenRegularForReadTakesDiskFilesOnly) {
  const std::string file = JoinPath({tempRoot("regular"), "a.txt"});
  ASSERT_FALSE(WriteWholeFile(file, "hello", 5));
  FileHandle h;
  ASSERT_FALSE(OpenRegularForRead(file, h));
  EXPECT_FALSE(Close(h, file));
  for (const std::string& device : {std::string("NUL"), std::string("\\\\.\\NUL")}) {
    SCOPED_TRACE(device);
    const Error e = OpenRegularForRead(device, h);
    EXPECT_EQ(e.Text(), "open " + device + ": " + std::string(NOT_A_REGULAR_FILE));
    EXPECT_FALSE(h.IsOpen());
  }
}

// Makes link a junction (mount point) to the folder target, an absolute
// drive-letter path. Returns the system's error code, 0 on success.
DWORD makeJunction(const std::string& link, const std::string& target) {
  const std::wstring linkW = NativeWidePath(link);
  if (!CreateDirectoryW(linkW.c_str(), nullptr)) return GetLastError();
  const std::wstring print = Utf8ToWide(target);
  const std::wstring subst = L"\\??\\" + print;
  // The mount-point layout of the reparse data (ntifs.h REPARSE_DATA_BUFFER):
  // tag, data length, reserved, then the substitute and print names, each
  // ended by a NUL that the lengths leave out.
  std::vector<BYTE> buf(16 + (subst.size() + 1 + print.size() + 1) * sizeof(wchar_t));
  auto put16 = [&](size_t at, size_t v) {
    buf[at] = static_cast<BYTE>(v & 0xFF);
    buf[at + 1] = static_cast<BYTE>(v >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buf.data(), &tag, 4);
  put16(4, buf.size() - 8);                         // data length
  put16(8, 0);                                      // substitute name offset
  put16(10, subst.size() * sizeof(wchar_t));        // substitute name length
  put16(12, (subst.size() + 1) * sizeof(wchar_t));  // print name offset
  put16(14, print.size() * sizeof(wchar_t));        // print name length
  std::memcpy(buf.data() + 16, subst.c_str(), (subst.size() + 1) * sizeof(wchar_t));
  std::memcpy(buf.data() + 16 + (subst.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  HANDLE h = CreateFileW(linkW.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD got = 0;
  const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                                  &got, nullptr);
  const DWORD code = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (code != 0) RemoveDirectoryW(linkW.c_str());
  return code;
}

// A junction given as the root is followed; junctions below it are not.
TEST(FilesWin32, RootThatIsAJunctionIsFollowed) {
  const std::string base = tempRoot("junction");
  const std::string real = JoinPath({base, "real"});
  const std::string outside = JoinPath({base, "outside"});
  ASSERT_FALSE(MakeDir(real));
  ASSERT_FALSE(MakeDir(outside));
  ASSERT_FALSE(WriteWholeFile(JoinPath({real, "a.txt"}), "a", 1));
  ASSERT_FALSE(WriteWholeFile(JoinPath({outside, "never.txt"}), "n", 1));
  const std::string root = JoinPath({base, "link"});
  if (DWORD code = makeJunction(root, real)) GTEST_SKIP() << "no junctions here (error " << code << ")";
  ASSERT_EQ(makeJunction(JoinPath({real, "inner"}), outside), 0u);
  EntryInfo rootInfo;
  Error err;
  ASSERT_TRUE(ExamineEntry(root, rootInfo, err)) << err.Text();
  ASSERT_TRUE(rootInfo.isLink);  // seen as a link by itself
  EXPECT_EQ(walkFiles(root), std::vector<std::string>{"\\a.txt"});
}

// A folder marked hidden (the set-aside old output of a rerun) keeps its
// other attributes; marking it again is harmless; a missing path is an error
// that names it.
TEST(FilesWin32, HidePathKeepsOtherAttributes) {
  const std::string root = tempRoot("hide");
  const std::string folder = JoinPath({root, "old output"});
  std::filesystem::create_directories(test_support::U8(folder));
  const std::wstring w = NativeWidePath(folder);
  ASSERT_TRUE(SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_SYSTEM));
  for (int i = 0; i < 2; ++i) {
    Error e = HidePath(folder);
    ASSERT_FALSE(e) << e.Text();
    const DWORD a = GetFileAttributesW(w.c_str());
    EXPECT_NE(a & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_NE(a & FILE_ATTRIBUTE_SYSTEM, 0u);
    EXPECT_NE(a & FILE_ATTRIBUTE_DIRECTORY, 0u);
  }
  ASSERT_TRUE(SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL));
  const std::string missing = JoinPath({root, "missing"});
  EXPECT_EQ(HidePath(missing).Text().rfind("hide " + missing + ": ", 0), 0u);
}

}  // namespace
