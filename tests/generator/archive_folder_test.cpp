#include "generator/archive_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "formats/deflate/deflate.hpp"
#include "platform/paths.hpp"
#include "tests/support/raw_inflate.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/zip_layout_reader.hpp"
#include "tests/support/zip_readers.hpp"

namespace {

using test_support::GetFile;
using test_support::PutFile;

std::vector<std::string> entryNames(const zip_test::Archive& a) {
  std::vector<std::string> names;
  for (const auto& c : a.central) names.push_back(c.name);
  return names;
}

// Descriptor and central record of every entry agree with the file the entry
// came from (root/<name>): CRC-32, sizes, and the pieces tile the archive.
void expectEntriesMatchFiles(const zip_test::Archive& a, const std::string& root) {
  ASSERT_EQ(a.error, "");
  for (size_t i = 0; i < a.central.size(); ++i) {
    const auto& c = a.central[i];
    const auto& l = a.locals[i];
    std::string content = GetFile(root + "/" + c.name);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(l.name, c.name);
    EXPECT_EQ(l.ddCrc, zip_test::SlowCrc32(content));
    EXPECT_EQ(c.crc, l.ddCrc);
    EXPECT_EQ(l.ddUncompressedSize, content.size());
    EXPECT_EQ(c.RealUncompressed(), content.size());
    EXPECT_EQ(l.ddCompressedSize, c.RealCompressed());
    EXPECT_EQ(l.flags, c.flags);
  }
}

#ifndef _WIN32
void symlinkTo(const std::string& target, const std::string& link) {
  std::filesystem::create_symlink(test_support::U8(target), test_support::U8(link));
}
#endif

// Numbered subfolders come in text order, a subfolder's entries at its own
// place among its siblings, folders (empty ones too) without entries.
TEST(ArchiveFolder, EntriesInWalkOrderWithSlashNames) {
  std::string root = test_support::ScratchDir("zip_order");
  for (int i = 1; i <= 12; ++i) PutFile(root + "/qr/" + std::to_string(i) + "/7.png", "png " + std::to_string(i));
  PutFile(root + "/qr/1/42.png", "42");
  PutFile(root + "/qr/1/sub/x.png", "x");
  PutFile(root + "/qr/1/a.png", "a");
  PutFile(root + "/qr/top.png", "top");
  std::filesystem::create_directories(root + "/qr/1/empty");
  std::filesystem::create_directories(root + "/qr/13");
  std::filesystem::create_directories(root + "/zip");

  ASSERT_FALSE(ArchiveFolder(root + "/qr", root + "/zip/1qr12.zip"));
  zip_test::Archive a = zip_test::ReadArchive(root + "/zip/1qr12.zip");
  const std::vector<std::string> want = {
      "qr/1/42.png", "qr/1/7.png", "qr/1/a.png", "qr/1/sub/x.png", "qr/10/7.png", "qr/11/7.png",
      "qr/12/7.png", "qr/2/7.png", "qr/3/7.png", "qr/4/7.png",     "qr/5/7.png",  "qr/6/7.png",
      "qr/7/7.png",  "qr/8/7.png", "qr/9/7.png", "qr/top.png",
  };
  EXPECT_EQ(entryNames(a), want);
  expectEntriesMatchFiles(a, root);

  SKIP_WITHOUT_READERS();
  zip_test::ReaderResult r = zip_test::RunReaders(root + "/zip/1qr12.zip", root);
  EXPECT_EQ(r.status, 0) << r.output;
}

// File names are taken over byte for byte; bit 11 only where they leave ASCII;
// the readers extract each under its own name.
TEST(ArchiveFolder, NamesKeepEveryCharacter) {
  std::string root = test_support::ScratchDir("archive_folder_names");
  std::vector<std::string> files = {"a;b.png", "with blank.png", "二维码.png", "#1 (copy).png"};
#ifndef _WIN32
  files.push_back("back\\slash.png");  // a backslash is a plain character here
#endif
  for (const std::string& f : files) PutFile(root + "/excel/" + f, "content of " + f);
  std::filesystem::create_directories(root + "/zip");
  ASSERT_FALSE(ArchiveFolder(root + "/excel", root + "/zip/n.zip"));
  zip_test::Archive a = zip_test::ReadArchive(root + "/zip/n.zip");
  ASSERT_EQ(a.error, "");
  std::vector<std::string> want;
  for (const std::string& f : files) want.push_back("excel/" + f);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entryNames(a), want);
  for (const auto& c : a.central) {
    EXPECT_EQ(c.flags, c.name == "excel/二维码.png" ? 0x0808 : 0x0008) << c.name;
  }
  expectEntriesMatchFiles(a, root);

  SKIP_WITHOUT_READERS();
  zip_test::ReaderResult r = zip_test::RunReaders(root + "/zip/n.zip", root);
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(ArchiveFolder, EmptyFolderGivesTheEndRecordAlone) {
  std::string root = test_support::ScratchDir("zip_emptyfolder");
  std::filesystem::create_directories(root + "/qr/1");
  std::filesystem::create_directories(root + "/zip");
  ASSERT_FALSE(ArchiveFolder(root + "/qr", root + "/zip/e.zip"));
  EXPECT_EQ(GetFile(root + "/zip/e.zip"), std::string("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22));
}

// Whatever stops the archive, the incomplete file is gone afterwards (also an
// old archive of the same name, which creation had emptied) and the error of
// the failing item comes back.
TEST(ArchiveFolder, FailureLeavesNoArchive) {
#ifdef _WIN32
  GTEST_SKIP() << "makes symbolic links";
#else
  struct Case {
    const char* what;
    std::function<void(const std::string& root)> make;
    const char* errorNames;  // part of the expected error text
  };
  const Case cases[] = {
      {"missing folder", [](const std::string&) {}, "/qr"},
      // Enough bytes before the bad item that some output already reached the file.
      {"dangling link mid-way",
       [](const std::string& root) {
         PutFile(root + "/qr/1/a.png", test_support::RandomBytes(600 * 1024, 1));
         symlinkTo(root + "/nowhere", root + "/qr/1/b.png");
         PutFile(root + "/qr/1/c.png", "c");
       },
       "/qr/1/b.png"},
      {"link to a folder",
       [](const std::string& root) {
         PutFile(root + "/qr/1/a.png", "a");
         symlinkTo(root + "/qr/1", root + "/qr/2");
       },
       "/qr/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string root = test_support::ScratchDir("zip_fail");
    c.make(root);
    PutFile(root + "/zip/1qr7.zip", "an old archive");
    Error e = ArchiveFolder(root + "/qr", root + "/zip/1qr7.zip");
    ASSERT_TRUE(e);
    EXPECT_NE(e.Text().find(root + c.errorNames), std::string::npos) << e.Text();
    EXPECT_FALSE(test_support::Exists(root + "/zip/1qr7.zip"));
  }
#endif
}

TEST(ArchiveFolder, ArchiveThatCannotBeCreated) {
  std::string root = test_support::ScratchDir("zip_nocreate");
  PutFile(root + "/qr/1/a.png", "a");
  Error e = ArchiveFolder(root + "/qr", root + "/zip/x.zip");  // no zip folder
  ASSERT_TRUE(e);
  EXPECT_NE(e.Text().find(root + "/zip/x.zip"), std::string::npos) << e.Text();
  EXPECT_FALSE(test_support::Exists(root + "/zip"));
}

// A mix of many small files, a large one and links to a large and a small
// file: every entry holds its file, and the common readers accept the archive.
TEST(ArchiveFolder, EntriesOfEveryKindHoldTheirFiles) {
  std::string root = test_support::ScratchDir("zip_threads");
  for (int d = 1; d <= 3; ++d) {
    for (int f = 0; f < 120; ++f) {
      std::string name = root + "/qr/" + std::to_string(d) + "/" + std::to_string(f) + ".png";
      const uint32_t seed = static_cast<uint32_t>(d * 1000 + f);
      PutFile(name, f % 3 == 0 ? test_support::RandomBytes(static_cast<size_t>(f) * 37, seed)
                               : test_support::Wordy(static_cast<size_t>(f) * 53, seed));
    }
  }
  PutFile(root + "/qr/2/big.bin", test_support::Wordy(3 * 1024 * 1024 + 5, 7) + test_support::RandomBytes(100000, 8));
  PutFile(root + "/target.bin", test_support::Wordy(1500 * 1024, 9));
#ifndef _WIN32
  symlinkTo(root + "/target.bin", root + "/qr/3/link.png");
  symlinkTo(root + "/qr/1/5.png", root + "/qr/3/smalllink.png");
#endif
  std::filesystem::create_directories(root + "/zip");

  std::string zipPath = root + "/zip/t.zip";
  ASSERT_FALSE(ArchiveFolder(root + "/qr", zipPath));
  zip_test::Archive a = zip_test::ReadArchive(zipPath);
  EXPECT_EQ(a.central.size(), 3u * 120 + 1 + (NATIVE_PATH_STYLE == PathStyle::Windows ? 0 : 2));
  expectEntriesMatchFiles(a, root);
  SKIP_WITHOUT_READERS();
  zip_test::ReaderResult r = zip_test::RunReaders(root + "/zip/t.zip", root, "--no-extract");
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
}

// Entries around WHOLE_ENTRY_MAX_BYTES, as regular files and through links
// (whose size the walk does not give): an entry of at most the bound is
// libdeflate's one-call stream and a larger one zlib's, whichever way it
// came; every entry inflates back exactly with zlib.
TEST(ArchiveFolder, EntriesAroundTheWholeEntryBound) {
  const size_t B = WHOLE_ENTRY_MAX_BYTES;
  std::string root = test_support::ScratchDir("zip_bound");
  struct File {
    std::string name;
    std::string content;
  };
  const std::vector<File> files = {
      {"a0.bin", ""},
      {"a1.bin", "x"},
      {"a295.png", test_support::RandomBytes(40, 1) + std::string(200, '\0') + test_support::RandomBytes(55, 2)},
      {"b-1.bin", test_support::Wordy(B - 1, 3)},
      {"b.bin", test_support::Wordy(B, 4)},
      {"b+1.bin", test_support::Wordy(B + 1, 5)},
      {"c2b.bin", test_support::Wordy(2 * B, 6)},
      // Around the read grain, where a read that stops short ends a regular
      // file without a further read only off a multiple of 4096 bytes.
      {"g4095.bin", test_support::RandomBytes(4095, 7)},
      {"g4096.bin", test_support::RandomBytes(4096, 8)},
      {"g4097.bin", test_support::RandomBytes(4097, 9)},
      {"g8192.bin", test_support::Wordy(8192, 10)},
  };
  for (const File& f : files) PutFile(root + "/qr/1/" + f.name, f.content);
#ifndef _WIN32
  std::filesystem::create_directories(test_support::U8(root + "/qr/2"));
  for (const char* target : {"b.bin", "b+1.bin", "a1.bin"}) {
    PutFile(root + "/targets/" + target, GetFile(root + "/qr/1/" + target));
    symlinkTo(root + "/targets/" + target, root + "/qr/2/" + target);
  }
#endif
  std::filesystem::create_directories(root + "/zip");

  const std::string zipPath = root + "/zip/t.zip";
  ASSERT_FALSE(ArchiveFolder(root + "/qr", zipPath));
  const std::string first = GetFile(zipPath);

  zip_test::Archive a = zip_test::ReadArchive(zipPath);
  expectEntriesMatchFiles(a, root);
  EXPECT_EQ(a.central.size(), files.size() + (NATIVE_PATH_STYLE == PathStyle::Windows ? 0 : 3));
  deflate_codec::WholeDeflate whole(ARCHIVE_LEVEL);
  for (size_t i = 0; i < a.central.size(); ++i) {
    const zip_test::LocalEntry& l = a.locals[i];
    SCOPED_TRACE(l.name);
    const std::string content = GetFile(root + "/" + l.name);
    const std::string data = first.substr(l.dataOffset, l.ddCompressedSize);
    test_support::Inflated back = test_support::RawInflate(data, content.size());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.data == content);
    std::string expected;
    if (content.size() <= B) {
      ASSERT_TRUE(whole.Compress(content.data(), content.size(), expected));
    } else {
      ASSERT_TRUE(deflate_codec::DeflateAll(ARCHIVE_LEVEL, content.data(), content.size(), expected));
    }
    EXPECT_TRUE(data == expected) << "compressed " << data.size() << " bytes, expected " << expected.size();
  }
  SKIP_WITHOUT_READERS();
  zip_test::ReaderResult r = zip_test::RunReaders(zipPath, root, "--no-extract");
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
}

#ifndef _WIN32
// Only a regular file's short read may be taken for its end: a FIFO whose
// writer pauses after 100 bytes gives a short read there, and the entry must
// still hold everything written before the writer closed.
TEST(ArchiveFolder, ShortReadOfAFifoIsNotItsEnd) {
  std::string root = test_support::ScratchDir("zip_fifo");
  PutFile(root + "/qr/a.bin", test_support::Wordy(300, 1));
  const std::string fifo = root + "/qr/b.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PutFile(root + "/qr/c.bin", test_support::Wordy(300, 2));
  std::filesystem::create_directories(root + "/zip");
  const std::string first = test_support::RandomBytes(100, 3);
  const std::string second = test_support::RandomBytes(50, 4);
  // A reader that stopped early would make the second write raise SIGPIPE.
  const auto oldPipeHandler = signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);  // waits for the archiver to open it
    if (fd < 0) return;
    EXPECT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(fd);
  });
  const std::string zipPath = root + "/zip/t.zip";
  const Error err = ArchiveFolder(root + "/qr", zipPath);
  writer.join();
  signal(SIGPIPE, oldPipeHandler);
  ASSERT_FALSE(err) << err.Text();
  const zip_test::Archive a = zip_test::ReadArchive(zipPath);
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(entryNames(a), (std::vector<std::string>{"qr/a.bin", "qr/b.fifo", "qr/c.bin"}));
  const std::string bytes = GetFile(zipPath);
  const zip_test::LocalEntry& l = a.locals[1];
  EXPECT_EQ(l.ddUncompressedSize, first.size() + second.size());
  const test_support::Inflated back =
      test_support::RawInflate(bytes.substr(l.dataOffset, l.ddCompressedSize), first.size() + second.size());
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.data == first + second);
}
#endif

// Names relative to the folder's parent, however the folder is spelled.
TEST(ArchiveFolder, EntryNameBelowTheFolder) {
  struct Case {
    std::string folder, item, name;
  };
  const std::string base = JoinPath({"/", "t", "Client", "task12"});
  const std::vector<Case> cases = {
      {base + "/qr", JoinPath({base, "qr", "1", "42.png"}), "qr/1/42.png"},
      {base + "/qr/", JoinPath({base, "qr", "10", "a", "b.png"}), "qr/10/a/b.png"},
      {base + "/./x/../excel", JoinPath({base, "excel", "execl12-1.xlsx"}), "excel/execl12-1.xlsx"},
      {"qr", JoinPath({"qr", "1", "x.png"}), "qr/1/x.png"},
      {".", "x.png", "x.png"},
      {base + "/qr", base + "/qr", "qr"},  // the folder itself is a file
      {base + "/qr", JoinPath({base, "qrx", "1.png"}), ""},
      {base + "/qr", JoinPath({base, "excel", "1.png"}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryNameBelow(c.folder, c.item), c.name) << c.folder << " " << c.item;
}

}  // namespace
