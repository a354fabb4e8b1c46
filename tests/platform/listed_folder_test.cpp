#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir_entries.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "tests/support/scratch.hpp"

// The examination of a folder's entries ahead of the walk
// (platform/listed_folder.cpp): whether threads examine ahead or not, and
// however fast the walk takes the results, it sees the same entries.

namespace {

// Sets the mode for one test and puts the default back.
struct AheadModeFor {
  explicit AheadModeFor(ExamineAheadMode mode) { SetExamineAheadMode(mode); }
  ~AheadModeFor() { SetExamineAheadMode(ExamineAheadMode::Auto); }
  AheadModeFor(const AheadModeFor&) = delete;
  AheadModeFor& operator=(const AheadModeFor&) = delete;
};

// prefix and the number i.
std::string numbered(const char* prefix, int i) {
  std::string name(prefix);
  name += std::to_string(i);
  return name;
}

void put(const std::string& path, size_t size) {
  const std::string content(size, 'x');
  ASSERT_FALSE(WriteWholeFile(path, content.data(), content.size())) << path;
}

// A tree with a folder of several rings' worth of entries (links, a dangling
// one and a subfolder among them), one just above the threshold, and small
// ones.
std::string makeTree() {
  const std::string root = test_support::ScratchDir("listed_folder_ahead");
  const std::string big = JoinPath({root, "big"});
  const std::string mid = JoinPath({root, "mid"});
  const std::string small = JoinPath({root, "small"});
  for (const std::string& f : {big, mid, small, JoinPath({big, "f05000.d"})}) EXPECT_FALSE(MakeDir(f));
  for (int i = 0; i < 10000; ++i) {
    // Created out of order, with sizes that differ from neighbour to neighbour.
    const int n = i * 7919 % 10000;
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", n);
    put(JoinPath({big, name}), static_cast<size_t>(n % 17));
  }
  for (int i = 0; i < 5; ++i) put(JoinPath({big, "f05000.d", numbered("in", i)}), static_cast<size_t>(i));
  std::filesystem::create_symlink("f00001", test_support::U8(JoinPath({big, "f04000.link"})));
  std::filesystem::create_symlink("nowhere", test_support::U8(JoinPath({big, "f06000.dangling"})));
  std::filesystem::create_directory_symlink("f05000.d", test_support::U8(JoinPath({big, "f07000.dirlink"})));
  for (int i = 0; i < 300; ++i) put(JoinPath({mid, numbered("m", i)}), static_cast<size_t>(i % 5));
  for (int i = 0; i < 3; ++i) put(JoinPath({small, numbered("s", i)}), static_cast<size_t>(i));
  put(JoinPath({root, "top"}), 9);
  return root;
}

// Everything the walk tells of each entry, one line per entry; pauseEvery:
// the walk sleeps at every so many entries (0: never), so that the threads
// run a whole ring ahead and wait for it.
std::vector<std::string> walk(const std::string& root, int pauseEvery) {
  std::vector<std::string> seen;
  Error e = WalkTree(root, [&](const std::string& path, const EntryInfo* info, const Error& err) {
    std::ostringstream line;
    line << path << ' ' << err.Text();
    if (info != nullptr) {
      line << " d" << info->isDir << " l" << info->isLink << " r" << info->isRegular << " s" << info->sizeKnown << ':'
           << info->size << " t" << info->timeKnown << ':' << info->mtimeNs;
    }
    seen.push_back(line.str());
    if (pauseEvery > 0 && seen.size() % static_cast<size_t>(pauseEvery) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Error();
  });
  EXPECT_FALSE(e);
  return seen;
}

TEST(ExamineAhead, ThreadsOffAndOnWalkALargeTreeAlike) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes every entry from the listing: nothing is examined ahead";
#endif
  const std::string root = makeTree();
  std::vector<std::string> off;
  {
    AheadModeFor mode(ExamineAheadMode::Off);
    off = walk(root, 0);
  }
  // The root, big (10,000 files, 3 links, a subfolder of 5), mid, small, top.
  ASSERT_EQ(off.size(), 1u + (1u + 10000u + 3u + 1u + 5u) + (1u + 300u) + (1u + 3u) + 1u);
  AheadModeFor mode(ExamineAheadMode::On);
  EXPECT_EQ(walk(root, 0), off) << "the walk catching up with the threads";
  EXPECT_EQ(walk(root, 1000), off) << "the threads a ring ahead of a slow walk";
  SetExamineAheadMode(ExamineAheadMode::Auto);
  EXPECT_EQ(walk(root, 0), off) << "as this machine decides";
}

// A walk that ends early, while threads wait for it to take more, ends at
// once with the entries up to there.
TEST(ExamineAhead, WalkEndingEarlyStopsTheThreads) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes every entry from the listing: nothing is examined ahead";
#endif
  const std::string root = test_support::ScratchDir("listed_folder_ahead_stop");
  for (int i = 0; i < 9000; ++i) put(JoinPath({root, numbered("f", i)}), 1);
  AheadModeFor mode(ExamineAheadMode::On);
  for (int stopAt : {1, 64, 65, 4096, 4200, 8999}) {
    int calls = 0;
    Error e = WalkTree(root, [&](const std::string&, const EntryInfo* info, const Error&) {
      EXPECT_NE(info, nullptr);
      if (calls == 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the threads fill the ring
      return ++calls == stopAt + 1 ? Error("stop here") : Error();
    });
    EXPECT_EQ(e.Text(), "stop here");
    EXPECT_EQ(calls, stopAt + 1);
  }
}

}  // namespace
