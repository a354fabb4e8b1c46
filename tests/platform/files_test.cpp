#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/paths.hpp"
#include "tests/support/scratch.hpp"

namespace {

std::string tempRoot(const char* name) { return test_support::ScratchDir("files_test_" + std::string(name)); }

void touch(const std::string& path, const std::string& content = "x") {
  ASSERT_FALSE(WriteWholeFile(path, content.data(), content.size())) << path;
}

TEST(WalkTree, VisitsInByteOrderDepthFirst) {
  // Windows and Wine list folders without regard to case (a.txt, B.txt, c.txt).
  std::string root = tempRoot("walk");
  ASSERT_FALSE(MakeDir(JoinPath({root, "A"})));
  touch(JoinPath({root, "A", "z.txt"}));
  touch(JoinPath({root, "c.txt"}));
  touch(JoinPath({root, "a.txt"}));
  touch(JoinPath({root, "B.txt"}));
  touch(JoinPath({root, "二维码.txt"}));
  touch(JoinPath({root, "Z.txt"}));
  std::vector<std::string> seen;
  Error e = WalkTree(root, [&](const std::string& path, const EntryInfo* info, const Error&) {
    EXPECT_NE(info, nullptr);
    seen.push_back(path == root ? "." : path.substr(root.size() + 1));
    return Error();
  });
  EXPECT_FALSE(e);
  const std::string sep(1, NATIVE_PATH_STYLE == PathStyle::Windows ? '\\' : '/');
  std::vector<std::string> want = {".", "A", "A" + sep + "z.txt", "B.txt", "Z.txt", "a.txt", "c.txt", "二维码.txt"};
  EXPECT_EQ(seen, want);
}

// Both walks see the same entries in the same order with the same kinds
// (links not followed, dangling ones too); Sizes gives every regular file's
// size, KindsOnly leaves sizes of listed entries unknown (the root is still
// examined), or gives the right one where it had to examine the entry.
TEST(WalkTree, KindsOnlyAgreesWithSizes) {
  std::string root = tempRoot("kinds");
  ASSERT_FALSE(MakeDir(JoinPath({root, "d"})));
  touch(JoinPath({root, "d", "f.png"}), "12345");
  touch(JoinPath({root, "e.bin"}), "");
#ifndef _WIN32
  std::filesystem::create_symlink("d/f.png", JoinPath({root, "l1"}));
  std::filesystem::create_symlink("nowhere", JoinPath({root, "l2"}));
  std::filesystem::create_directory_symlink("d", JoinPath({root, "l3"}));
#endif
  struct Seen {
    std::string path;
    bool isDir, isLink, isRegular, sizeKnown;
    uint64_t size;
  };
  auto walk = [&](WalkDetail detail) {
    std::vector<Seen> seen;
    Error e = WalkTree(
        root,
        [&](const std::string& path, const EntryInfo* info, const Error& err) {
          EXPECT_NE(info, nullptr) << err.Text();
          if (info != nullptr)
            seen.push_back({path, info->isDir, info->isLink, info->isRegular, info->sizeKnown, info->size});
          return Error();
        },
        detail);
    EXPECT_FALSE(e);
    return seen;
  };
  const std::vector<Seen> sizes = walk(WalkDetail::Sizes);
  const std::vector<Seen> kinds = walk(WalkDetail::KindsOnly);
  ASSERT_EQ(sizes.size(), NATIVE_PATH_STYLE == PathStyle::Windows ? 4u : 7u);
  ASSERT_EQ(kinds.size(), sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i].path);
    EXPECT_EQ(kinds[i].path, sizes[i].path);
    EXPECT_EQ(kinds[i].isDir, sizes[i].isDir);
    EXPECT_EQ(kinds[i].isLink, sizes[i].isLink);
    EXPECT_EQ(kinds[i].isRegular, sizes[i].isRegular);
    EXPECT_EQ(sizes[i].sizeKnown, sizes[i].isRegular);
    if (sizes[i].path.size() > 7 && sizes[i].path.substr(sizes[i].path.size() - 5) == "f.png") {
      EXPECT_EQ(sizes[i].size, 5u);
    }
    if (kinds[i].sizeKnown) {
      EXPECT_EQ(kinds[i].size, sizes[i].size);
    }
  }
#ifndef _WIN32
  // Linux file systems give every entry's type in the listing.
  for (size_t i = 1; i < kinds.size(); ++i) EXPECT_FALSE(kinds[i].sizeKnown) << kinds[i].path;
#endif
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

// Large folders are examined ahead of the walk (chunks shared by the walk
// and further threads where there are more cores): the walk must still see
// every entry once, in byte order,
// with its own size, also in a large folder inside another and with more
// entries than the examination may run ahead; a walk stopped early must end
// at once.
TEST(WalkTree, LargeFoldersKeepOrderAndSizes) {
  std::string root = tempRoot("large");
  std::map<std::string, uint64_t> sizes;  // by path below root
  auto fill = [&](const std::string& rel, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = (rel.empty() ? "" : rel + "/") + "f" + std::to_string(i * 7919 % count);
      const std::string content(static_cast<size_t>(i % 13), 'x');
      touch(JoinPath({root, name}), content);
      sizes[JoinPath({name})] = content.size();
    }
  };
  fill("", 300);
  ASSERT_FALSE(MakeDir(JoinPath({root, "m"})));
  fill("m", 5000);
  std::vector<std::string> seen;
  Error e = WalkTree(root, [&](const std::string& path, const EntryInfo* info, const Error& err) {
    EXPECT_NE(info, nullptr) << err.Text();
    if (info == nullptr || path == root) return Error();
    const std::string rel = path.substr(root.size() + 1);
    seen.push_back(rel);
    if (!info->isDir) {
      EXPECT_TRUE(info->sizeKnown) << rel;
      EXPECT_EQ(info->size, sizes.count(rel) ? sizes[rel] : ~uint64_t{0}) << rel;
    }
    return Error();
  });
  EXPECT_FALSE(e);
  ASSERT_EQ(seen.size(), 300u + 1u + 5000u);
  // Each folder's entries in byte order, the subfolder's at its place.
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(seen, sorted);

  int calls = 0;
  e = WalkTree(JoinPath({root, "m"}), [&](const std::string&, const EntryInfo*, const Error&) {
    return ++calls == 100 ? Error("stop here") : Error();
  });
  EXPECT_EQ(e.Text(), "stop here");
  EXPECT_EQ(calls, 100);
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
  EXPECT_TRUE(PathExists(f));
  EXPECT_FALSE(RemoveAll(root));
  EXPECT_FALSE(PathExists(f));
}

std::string readAll(const std::string& path) {
  FileHandle h;
  if (Error e = OpenForRead(path, h)) return "<" + e.Text() + ">";
  std::string out;
  char buf[256];
  size_t got = 0;
  while (!ReadSome(h, buf, sizeof buf, got, path) && got > 0) out.append(buf, got);
  (void)Close(h, path);  // only read
  return out;
}

// Folders of 60 characters each: deep enough that the file paths pass 260
// characters (Windows' MAX_PATH) and 248 (the limit for folders).
std::string deepFolder(const std::string& root, int levels) {
  std::string path = root;
  for (int i = 0; i < levels; ++i) path = JoinPath({path, std::string(56, static_cast<char>('a' + i)) + "二维码"});
  return path;
}

TEST(Files, LongPathsWorkEverywhere) {
  std::string root = tempRoot("long");
  std::string deep = deepFolder(root, 5);
  ASSERT_GT(deep.size(), 300u);
  ASSERT_FALSE(MakeDirAll(deep));
  EXPECT_FALSE(MakeDirAll(deep));
  EXPECT_TRUE(PathExists(deep));
  std::string sub = JoinPath({deep, "1"});
  ASSERT_FALSE(MakeDir(sub));
  // Image files are named as folder + "/" + line + ".png", not joined.
  std::string image = sub + "/" + "码A.png";
  touch(image, "png bytes");
  EXPECT_EQ(readAll(JoinPath({sub, "码A.png"})), "png bytes");
  std::vector<std::string> seen;
  EXPECT_FALSE(WalkTree(root, [&](const std::string& path, const EntryInfo* info, const Error& err) {
    EXPECT_NE(info, nullptr) << err.Text();
    EXPECT_FALSE(err) << err.Text();
    if (info != nullptr && info->isRegular) {
      EXPECT_EQ(info->size, 9u);
      seen.push_back(path);
    }
    return Error();
  }));
  EXPECT_EQ(seen, std::vector<std::string>{JoinPath({sub, "码A.png"})});
  EXPECT_FALSE(RemoveAll(JoinPath({root, std::string(56, 'a') + "二维码"})));
  EXPECT_FALSE(PathExists(image));
  EXPECT_TRUE(PathExists(root));
}

TEST(Files, NameTooLongForTheFileSystemIsAnOpenError) {
  std::string root = tempRoot("toolong");
  // 300 characters in one name: over the 255 that NTFS and Linux file systems allow.
  std::string path = JoinPath({root, std::string(296, 'n') + ".png"});
  std::string data = "x";
  Error e = WriteWholeFile(path, data.data(), data.size());
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text().rfind("open " + path + ": ", 0), 0u) << e.Text();
  EXPECT_GT(e.Text().size(), ("open " + path + ": ").size());
}

TEST(Files, OneFileOpenTwiceForWriting) {
  // Two image workers may write the same file (a line repeated in one
  // subfolder) at the same moment; both opens must succeed.
  std::string root = tempRoot("twice");
  std::string f = JoinPath({root, "same.png"});
  FileHandle a;
  FileHandle b;
  ASSERT_FALSE(CreateForWrite(f, a));
  ASSERT_FALSE(CreateForWrite(f, b));
  const std::string bytes = "identical image";
  EXPECT_FALSE(WriteAll(a, bytes.data(), bytes.size(), f));
  EXPECT_FALSE(WriteAll(b, bytes.data(), bytes.size(), f));
  EXPECT_FALSE(Close(a, f));
  EXPECT_FALSE(Close(b, f));
  EXPECT_EQ(readAll(f), bytes);
}

TEST(Files, RemoveAllTakesTreesAndIgnoresMissing) {
  std::string root = tempRoot("remove");
  std::string out = JoinPath({root, "Client", "task7"});
  ASSERT_FALSE(MakeDirAll(JoinPath({out, "qr", "1"})));
  ASSERT_FALSE(MakeDirAll(JoinPath({out, "excel"})));
  touch(JoinPath({out, "qr", "1", "二维码.png"}));
  touch(JoinPath({out, "running.txt"}));
  EXPECT_FALSE(RemoveAll(out));
  EXPECT_FALSE(PathExists(out));
  EXPECT_TRUE(PathExists(JoinPath({root, "Client"})));
  EXPECT_FALSE(RemoveAll(out));
  EXPECT_FALSE(RemoveAll(JoinPath({root, "never", "there"})));
}

TEST(Files, FolderIsNoFileToRead) {
  std::string root = tempRoot("dirtxt");
  std::string dir = JoinPath({root, "folder.txt"});
  ASSERT_FALSE(MakeDir(dir));
  FileHandle h;
  Error e = OpenForRead(dir, h);
  if (!e) {
    // POSIX opens a folder, but reading it fails.
    char buf[8];
    size_t got = 0;
    EXPECT_TRUE(ReadSome(h, buf, sizeof buf, got, dir));
    (void)Close(h, dir);  // only read
  }
  EntryInfo info;
  EXPECT_FALSE(WalkTree(dir, [&](const std::string&, const EntryInfo* i, const Error&) {
    if (i != nullptr) info = *i;
    return Error();
  }));
  EXPECT_TRUE(info.isDir);
  EXPECT_FALSE(info.isRegular);
}

// A file opened by its name in an open folder reads as one opened by path;
// a missing one is reported with its whole path.
TEST(Files, OpensByNameInAnOpenFolder) {
  const std::string root = tempRoot("open_in");
  const std::string path = JoinPath({root, "a.png"});
  touch(path, "hello");
  FolderHandle folder;
  ASSERT_FALSE(OpenFolder(root, folder));
  FileHandle h;
  ASSERT_FALSE(OpenForReadIn(folder, "a.png", path, h));
  char buf[16];
  size_t got = 0;
  EXPECT_FALSE(ReadSome(h, buf, sizeof buf, got, path));
  EXPECT_EQ(std::string(buf, got), "hello");
  EXPECT_FALSE(Close(h, path));
  const std::string missing = JoinPath({root, "b.png"});
  const Error e = OpenForReadIn(folder, "b.png", missing, h);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text().rfind("open " + missing + ": ", 0), 0u) << e.Text();
  EXPECT_FALSE(h.IsOpen());
  CloseFolder(folder);
}

#ifndef _WIN32
// On Linux the open goes through the folder's handle, not its path: the
// file still opens after the folder was moved.
TEST(Files, OpenInFolderGoesThroughTheHandle) {
  const std::string root = tempRoot("open_in_moved");
  const std::string dir = JoinPath({root, "qr"});
  ASSERT_FALSE(MakeDir(dir));
  touch(JoinPath({dir, "a.png"}), "hello");
  FolderHandle folder;
  ASSERT_FALSE(OpenFolder(dir, folder));
  ASSERT_EQ(::rename(dir.c_str(), JoinPath({root, "moved"}).c_str()), 0);
  FileHandle h;
  EXPECT_FALSE(OpenForReadIn(folder, "a.png", JoinPath({dir, "a.png"}), h));
  if (h.IsOpen()) {
    EXPECT_FALSE(Close(h, dir));
  }
  CloseFolder(folder);
}

// Reading one of our own files leaves its access time alone (no inode write
// per file when a folder of new images is archived).
TEST(Files, ReadingOwnFileKeepsItsAccessTime) {
  std::string root = tempRoot("noatime");
  std::string path = JoinPath({root, "a.png"});
  touch(path);
  // An access time before the modification time: a plain read would update it.
  const timespec times[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  FileHandle h;
  ASSERT_FALSE(OpenForRead(path, h));
  char buf[64];
  size_t got = 0;
  EXPECT_FALSE(ReadSome(h, buf, sizeof buf, got, path));
  EXPECT_FALSE(Close(h, path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

// Only a regular file (or a link to one) is opened, and at once: a FIFO that
// nobody writes (whose plain open waits for a writer), one that a writer
// holds open without writing (whose reads wait), a device and a folder are
// refused with the same text. The opens run in a child that an alarm ends,
// so that an open that waits fails the test instead of hanging it.
TEST(Files, OpenRegularForReadRefusesAllButRegularFilesAtOnce) {
  const std::string root = tempRoot("regular_only");
  const std::string fifo = JoinPath({root, "fifo.txt"});
  const std::string held = JoinPath({root, "held.txt"});
  const std::string folder = JoinPath({root, "folder.txt"});
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
  ASSERT_FALSE(MakeDir(folder));
  const int writer = open(held.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
  ASSERT_GE(writer, 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(20);
    int refusedRight = 0;
    FolderHandle in;
    if (OpenFolder(root, in)) _exit(100);
    for (const std::string& path : {fifo, held, std::string("/dev/null"), folder}) {
      FileHandle byPath, byName;
      const std::string want = "open " + path + ": " + std::string(NOT_A_REGULAR_FILE);
      if (OpenRegularForRead(path, byPath).Text() == want && !byPath.IsOpen()) ++refusedRight;
      if (path == "/dev/null") continue;
      const std::string name = path.substr(root.size() + 1);
      if (OpenRegularForReadIn(in, name.c_str(), path, byName).Text() == want && !byName.IsOpen()) ++refusedRight;
    }
    _exit(refusedRight);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(writer);
  ASSERT_TRUE(WIFEXITED(status)) << "the child waited in an open (ended by its alarm)";
  EXPECT_EQ(WEXITSTATUS(status), 7) << "opens refused with the right text (100: the folder did not open)";
}

// A regular file, and a link to one, open as by OpenForRead: the handle
// reads to the end, keeps O_NONBLOCK (a regular file's reads ignore it) and
// leaves the access time alone (the file is the test's own); opened by name,
// the open gives the file's size when asked.
TEST(Files, OpenRegularForReadOpensRegularFilesAndLinksToThem) {
  const std::string root = tempRoot("regular_yes");
  const std::string file = JoinPath({root, "a.txt"});
  const std::string link = JoinPath({root, "link.txt"});
  touch(file, "hello");
  std::filesystem::create_symlink(file, link);
  FolderHandle in;
  ASSERT_FALSE(OpenFolder(root, in));
  for (const std::string& path : {file, link}) {
    SCOPED_TRACE(path);
    for (const bool byName : {false, true}) {
      FileHandle h;
      const std::string name = path.substr(root.size() + 1);
      uint64_t size = 0;
      ASSERT_FALSE(byName ? OpenRegularForReadIn(in, name.c_str(), path, h, &size) : OpenRegularForRead(path, h));
      if (byName) {
        EXPECT_EQ(size, 5u);
      }
      EXPECT_EQ(fcntl(static_cast<int>(h.fd), F_GETFL) & (O_NONBLOCK | O_NOATIME), O_NONBLOCK | O_NOATIME);
      char buf[16];
      size_t got = 0;
      EXPECT_FALSE(ReadSome(h, buf, sizeof buf, got, path));
      EXPECT_EQ(std::string(buf, got), "hello");
      EXPECT_FALSE(Close(h, path));
    }
  }
  FileHandle h;
  const std::string missing = JoinPath({root, "none.txt"});
  const Error e = OpenRegularForRead(missing, h);
  EXPECT_EQ(e.Text(), "open " + missing + ": No such file or directory");
  CloseFolder(in);
}

// A readable file of another owner, for whom the kernel refuses to leave the
// access time alone, still opens and reads, as any file and as a regular
// one (by path and by name, its handle without O_NOATIME but with
// O_NONBLOCK): /etc/passwd is root's, and a root test run reads it as an
// unused uid.
TEST(Files, AnotherOwnersFileOpensForReading) {
  const std::string path = "/etc/passwd";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    FolderHandle etc;
    if (OpenFolder("/etc", etc)) _exit(4);
    for (int how = 0; how < 3; ++how) {
      FileHandle h;
      uint64_t size = 0;
      if (how == 0   ? OpenForRead(path, h)
          : how == 1 ? OpenRegularForRead(path, h)
                     : OpenRegularForReadIn(etc, "passwd", path, h, &size))
        _exit(10 + how);
      if ((fcntl(static_cast<int>(h.fd), F_GETFL) & (O_NONBLOCK | O_NOATIME)) != (how > 0 ? O_NONBLOCK : 0))
        _exit(20 + how);
      char buf[16];
      size_t got = 0;
      const bool readOk = !ReadSome(h, buf, sizeof buf, got, path) && got > 0;
      (void)Close(h, path);  // only read
      if (!readOk) _exit(30 + how);
      if (how == 2 && size != std::filesystem::file_size(path)) _exit(40);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1x: open failed (x: any file, regular by path, by name), 2x: left "
                                       "other flags, 3x: read failed, 40: wrong size, 3: setuid failed, 4: no /etc";
}

// A read that EAGAIN refuses on a handle with O_NONBLOCK (a file system
// that honours the flag on a regular file behaves as this pipe does) clears
// the flag and waits for the bytes; on a handle without the flag (a socket
// with a receive timeout) EAGAIN is the read's error, not a loop.
TEST(Files, ReadSomeWaitsWhereANonBlockingReadIsRefused) {
  {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::thread writer([w = fds[1]] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(write(w, "late", 4), 4);
    });
    FileHandle h{fds[0]};
    char buf[16];
    size_t got = 0;
    const Error e = ReadSome(h, buf, sizeof buf, got, "pipe");
    writer.join();
    EXPECT_FALSE(e) << e.Text();
    EXPECT_EQ(std::string(buf, got), "late");
    EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    close(fds[0]);
    close(fds[1]);
  }
  {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const timeval wait{.tv_sec = 0, .tv_usec = 20000};
    ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    FileHandle h{fds[0]};
    char buf[16];
    size_t got = 0;
    EXPECT_EQ(ReadSome(h, buf, sizeof buf, got, "socket").Text(), "read socket: Resource temporarily unavailable");
    close(fds[0]);
    close(fds[1]);
  }
}

// A link given as the root is followed; links below it are not. (Windows
// junctions: files_win32_test.cpp.)
TEST(WalkTree, RootThatIsALinkIsFollowed) {
  std::string base = tempRoot("rootlink");
  std::string real = JoinPath({base, "real"});
  std::string outside = JoinPath({base, "outside"});
  ASSERT_FALSE(MakeDir(real));
  ASSERT_FALSE(MakeDir(outside));
  touch(JoinPath({real, "a.txt"}));
  touch(JoinPath({outside, "never.txt"}));
  std::filesystem::create_directory_symlink(outside, JoinPath({real, "inner"}));
  std::string root = JoinPath({base, "link"});
  std::filesystem::create_directory_symlink(real, root);
  std::vector<std::string> seen;
  EXPECT_FALSE(WalkTree(root, [&](const std::string& path, const EntryInfo* info, const Error& err) {
    EXPECT_NE(info, nullptr);
    EXPECT_FALSE(err) << err.Text();
    if (info != nullptr) {
      std::string kind = info->isDir ? "dir" : info->isLink ? "link" : "file";
      seen.push_back((path == root ? "." : path.substr(root.size() + 1)) + " " + kind);
    }
    return Error();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{". dir", "a.txt file", "inner link"}));
}
#endif

}  // namespace
