#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.hpp"

namespace {

std::string tempRoot(const char* name) {
  auto p = std::filesystem::temp_directory_path() / ("qrbatch_files_test_" + std::string(name));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

void touch(const std::string& path, const std::string& content = "x") {
  ASSERT_FALSE(WriteWholeFile(path, content.data(), content.size())) << path;
}

TEST(WalkTree, VisitsInByteOrderDepthFirst) {
  std::string root = tempRoot("walk");
  ASSERT_FALSE(MakeDir(JoinPath({root, "A"})));
  touch(JoinPath({root, "A", "z.txt"}));
  touch(JoinPath({root, "b.txt"}));
  touch(JoinPath({root, "a.txt"}));
  touch(JoinPath({root, "B.txt"}));
  touch(JoinPath({root, "二维码.txt"}));
  std::vector<std::string> seen;
  Error e = WalkTree(root, [&](const std::string& path, const EntryInfo* info, const Error&) {
    EXPECT_NE(info, nullptr);
    seen.push_back(path == root ? "." : path.substr(root.size() + 1));
    return Error();
  });
  EXPECT_FALSE(e);
  const std::string sep(1, NATIVE_PATH_STYLE == PathStyle::Windows ? '\\' : '/');
  std::vector<std::string> want = {".", "A", "A" + sep + "z.txt", "B.txt", "a.txt", "b.txt", "二维码.txt"};
  EXPECT_EQ(seen, want);
}

TEST(WalkTree, MissingRootReportsErrorToCallback) {
  std::string root = tempRoot("missing") + "/nope";
  int calls = 0;
  Error e = WalkTree(root, [&](const std::string&, const EntryInfo* info, const Error& err) {
    ++calls;
    EXPECT_EQ(info, nullptr);
    EXPECT_TRUE(err);
    return err;
  });
  EXPECT_TRUE(e);
  EXPECT_EQ(calls, 1);
}

TEST(WalkTree, CallbackErrorEndsWalk) {
  std::string root = tempRoot("stop");
  touch(JoinPath({root, "a"}));
  touch(JoinPath({root, "b"}));
  std::vector<std::string> seen;
  Error e = WalkTree(root, [&](const std::string& path, const EntryInfo*, const Error&) {
    seen.push_back(std::string(BaseName(path)));
    if (BaseName(path) == "a") return Error("stop here");
    return Error();
  });
  EXPECT_EQ(e.Text(), "stop here");
  EXPECT_EQ(seen.back(), "a");
}

TEST(Files, MakeDirRefusesExistingAndNamesPath) {
  std::string root = tempRoot("mkdir");
  std::string dir = JoinPath({root, "1"});
  EXPECT_FALSE(MakeDir(dir));
  Error e = MakeDir(dir);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text().rfind("mkdir " + dir + ": ", 0), 0u) << e.Text();
  EXPECT_FALSE(MakeDirAll(JoinPath({root, "x", "y", "z"})));
  EXPECT_FALSE(MakeDirAll(JoinPath({root, "x", "y", "z"})));
}

TEST(Files, WriteTruncatesAndReadsBack) {
  std::string root = tempRoot("write");
  std::string f = JoinPath({root, "f.bin"});
  touch(f, "longer content");
  touch(f, "ab");
  FileHandle h;
  ASSERT_FALSE(OpenForRead(f, h));
  char buf[64];
  size_t got = 0;
  ASSERT_FALSE(ReadSome(h, buf, sizeof buf, got, f));
  EXPECT_EQ(std::string(buf, got), "ab");
  ASSERT_FALSE(ReadSome(h, buf, sizeof buf, got, f));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(Close(h, f));
  EXPECT_FALSE(StatPath(f));
  EXPECT_FALSE(RemoveAll(root));
  EXPECT_TRUE(StatPath(f));
}

}  // namespace
