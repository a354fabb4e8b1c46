#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/deflate/deflate.hpp"
#include "generator/archive_folder.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/zip_layout_reader.hpp"
#include "tests/support/zip_readers.hpp"

namespace {

// An entry of 4 GiB and one byte (a sparse file of zeros, quick to read and to
// compress) gets 8-byte sizes in its descriptor, version needed 45 and the
// ZIP64 field in its central record with its real (small) offset in the
// 32-bit field; its Chinese name's Unicode Path field follows the ZIP64 field
// (and is the local header's only extra field). The small entry after it
// stays plain.
TEST(ArchiveBig, EntryOver4GiB) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a sparse file";
#else
  const uint64_t big = (uint64_t{1} << 32) + 1;
  std::string root = test_support::ScratchDir("zip_big_names");
  const std::string name = "qr/1/a\xe5\xa4\xa7.png";  // qr/1/a大.png, before b.png
  test_support::PutFile(root + "/" + name, "");
  std::filesystem::resize_file(root + "/" + name, big);
  test_support::PutFile(root + "/qr/1/b.png", "after the big one");
  std::filesystem::create_directories(root + "/zip");
  const std::string archive = root + "/zip/big.zip";
  ASSERT_FALSE(ArchiveFolder(root + "/qr", archive));

  zip_test::Archive a = zip_test::ReadArchive(archive);
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(a.central.size(), 2u);
  const auto& c = a.central[0];
  const auto& l = a.locals[0];
  EXPECT_EQ(c.versionMadeBy, 20);
  EXPECT_EQ(c.versionNeeded, 45);
  EXPECT_EQ(c.compressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(c.uncompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(c.localOffset, 0u);
  EXPECT_EQ(c.extraLength, 28 + 9 + name.size());
  ASSERT_TRUE(c.hasZip64);
  ASSERT_EQ(c.extraFields.size(), 2u);
  EXPECT_EQ(c.extraFields[0].tag, 1);
  EXPECT_EQ(c.extraFields[1].tag, 0x7075);
  EXPECT_EQ(c.unicodePath.name, name);
  EXPECT_EQ(c.zip64Uncompressed, big);
  EXPECT_EQ(c.zip64Offset, 0u);
  EXPECT_LT(c.zip64Compressed, big / 100);  // zeros shrink
  EXPECT_EQ(l.versionNeeded, 20);
  EXPECT_EQ(l.extraLength, 9 + name.size());
  EXPECT_EQ(l.unicodePath.name, name);
  EXPECT_TRUE(l.dd64);
  EXPECT_EQ(l.ddSignature, 0x08074b50u);
  EXPECT_EQ(l.ddUncompressedSize, big);
  EXPECT_EQ(l.ddCompressedSize, c.zip64Compressed);
  std::string zeros(1 << 20, '\0');
  uint32_t crc = 0;
  for (uint64_t done = 0; done < big; done += zeros.size()) {
    crc = deflate_codec::Crc32(crc, zeros.data(), std::min<uint64_t>(zeros.size(), big - done));
  }
  EXPECT_EQ(l.ddCrc, crc);
  EXPECT_EQ(c.crc, crc);

  const auto& c2 = a.central[1];
  EXPECT_EQ(c2.versionNeeded, 20);
  EXPECT_FALSE(c2.hasZip64);
  EXPECT_EQ(c2.extraLength, 0);
  EXPECT_EQ(c2.localOffset, a.locals[1].offset);
  EXPECT_FALSE(a.locals[1].dd64);
  EXPECT_FALSE(a.end.hasZip64);

  SKIP_WITHOUT_READERS();
  zip_test::ReaderResult r = zip_test::RunReaders(archive, root, "--no-extract --no-content --7z-warning");
  EXPECT_EQ(r.status, 0) << r.output;
  std::filesystem::remove_all(root);
#endif
}

}  // namespace
