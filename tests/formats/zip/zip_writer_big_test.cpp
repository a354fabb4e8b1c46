// Archives of many entries from the ZIP writer, read back by every reader:
// minutes on a busy machine, so apart from zip_writer_test.cpp and labelled
// "slow".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/zip/zip_writer.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/zip_layout_reader.hpp"
#include "tests/support/zip_readers.hpp"

namespace {

struct Item {
  std::string name;
  std::string content;
};

// 65,535 entries with Chinese names: the ZIP64 end records and a Unicode Path
// field on every entry; every reader lists them all as written.
TEST(ZipWriterBig, Zip64ArchiveOfChineseNames) {
  std::string dir = test_support::ScratchDir("zip_names64");
  std::vector<Item> items;
  for (uint64_t i = 0; i < 65535; ++i)
    items.push_back({"qr/" + std::to_string(i % 9 + 1) + "/编码" + std::to_string(i) + ".png", std::to_string(i)});
  zip::Writer w;
  ASSERT_FALSE(zip::Create(w, dir + "/t.zip"));
  for (const Item& it : items) ASSERT_FALSE(zip::AddEntry(w, it.name, it.content.data(), it.content.size(), 5));
  ASSERT_FALSE(zip::Finish(w));
  zip_test::Archive a = zip_test::ReadArchive(dir + "/t.zip");
  ASSERT_EQ(a.error, "");
  ASSERT_TRUE(a.end.hasZip64);
  ASSERT_EQ(a.central.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(a.central[i].unicodePath.name, items[i].name);
    ASSERT_EQ(a.locals[i].unicodePath.name, items[i].name);
  }

  SKIP_WITHOUT_READERS();  // the files for the readers only then: 65,535 files take a while under Wine
  for (const Item& it : items) test_support::PutFile(dir + "/files/" + it.name, it.content);
  // Every reader lists and tests it; unzip, the one that needs the field,
  // extracts it, contents compared (all four would take minutes).
  zip_test::ReaderResult r = zip_test::RunReaders(dir + "/t.zip", dir + "/files", "--no-content --extract=unzip");
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
  std::string want;
  for (const Item& it : items) want += it.name + "\n";
  EXPECT_TRUE(r.output == want) << r.output.substr(0, 2000);
}

}  // namespace
