#include "generator/archive_pipeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/deflate/deflate.hpp"
#include "formats/zip/zip_writer.hpp"
#include "tests/support/raw_inflate.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/zip_layout_reader.hpp"

namespace {

using test_support::GetFile;
using test_support::PutFile;

constexpr uint64_t B = WHOLE_ENTRY_MAX_BYTES;

struct Item {
  std::string name;   // below root, also the entry name
  uint64_t seenSize;  // the size the walk reported
};

// Archives root/<name> of every item, in order, each queued with the size
// the walk is said to have seen, into zipPath.
Error archiveItems(const std::string& root, const std::vector<Item>& items, const std::string& zipPath) {
  zip::Writer w;
  if (Error e = zip::Create(w, zipPath)) return e;
  Error err;
  {
    EntryPipeline pipeline(w);
    for (const Item& item : items) {
      if ((err = pipeline.Add(root + "/" + item.name, item.name, true, item.seenSize, true))) break;
    }
  }
  if (!err) err = zip::Finish(w);
  if (err) zip::Abandon(w);
  return err;
}

// The compressed bytes of an entry, however it came through the pipeline:
// one libdeflate call up to the whole-entry bound, one zlib stream above it.
std::string expectedDeflate(const std::string& content) {
  std::string out;
  if (content.size() <= B) {
    deflate_codec::WholeDeflate whole(ARCHIVE_LEVEL);
    EXPECT_TRUE(whole.Compress(content.data(), content.size(), out));
  } else {
    EXPECT_TRUE(deflate_codec::DeflateAll(ARCHIVE_LEVEL, content.data(), content.size(), out));
  }
  return out;
}

// A file grew after the walk saw it small: the read goes past the size the
// walk saw, and a file that grew past the whole-entry bound streams from the
// bytes already read. The archive must hold the file as it is now, in its
// place among the entries around it, byte for byte the archive made when the
// walk saw the true size.
TEST(EntryPipeline, ReadsAFileThatGrewAfterTheWalk) {
  struct Case {
    const char* what;
    uint64_t grownSize;
  };
  const std::vector<Case> cases = {
      {"to a thousand bytes", 1000},
      {"under the whole-entry bound", 300000},
      {"to exactly the whole-entry bound", B},
      {"to one byte past the whole-entry bound", B + 1},
      {"far past the whole-entry bound", 3 * B + 5},
  };
  const std::string root = test_support::ScratchDir("archive_pipeline_grown");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Item> items = {{"before.bin", 0}, {"grown.bin", 10}};
    PutFile(root + "/before.bin", test_support::Wordy(700, 1));
    PutFile(root + "/grown.bin",
            test_support::Wordy(c.grownSize / 2, 2) + test_support::RandomBytes(c.grownSize - c.grownSize / 2, 3));
    for (int i = 0; i < 12; ++i) {
      const std::string name = "after" + std::to_string(i) + ".bin";
      PutFile(root + "/" + name, test_support::Wordy(200 + 37 * static_cast<size_t>(i), 4 + static_cast<uint32_t>(i)));
      items.push_back({name, 0});
    }
    for (Item& item : items) {
      if (item.name != "grown.bin") item.seenSize = GetFile(root + "/" + item.name).size();
    }

    const std::string zipPath = root + "/grown.zip";
    ASSERT_FALSE(archiveItems(root, items, zipPath));
    const std::string bytes = GetFile(zipPath);

    const zip_test::Archive a = zip_test::ReadArchive(zipPath);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.central.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const zip_test::CentralEntry& ce = a.central[i];
      const zip_test::LocalEntry& le = a.locals[i];
      SCOPED_TRACE(ce.name);
      EXPECT_EQ(ce.name, items[i].name);
      const std::string content = GetFile(root + "/" + items[i].name);
      EXPECT_EQ(ce.RealUncompressed(), content.size());
      EXPECT_EQ(le.ddUncompressedSize, content.size());
      EXPECT_EQ(ce.crc, zip_test::SlowCrc32(content));
      EXPECT_EQ(le.ddCrc, ce.crc);
      const std::string data = bytes.substr(le.dataOffset, ce.RealCompressed());
      const test_support::Inflated back = test_support::RawInflate(data, content.size());
      ASSERT_TRUE(back.ok) << back.error;
      EXPECT_TRUE(back.data == content);
      EXPECT_TRUE(data == expectedDeflate(content)) << data.size() << " compressed bytes";
    }

    items[1].seenSize = c.grownSize;
    const std::string truePath = root + "/true.zip";
    ASSERT_FALSE(archiveItems(root, items, truePath));
    EXPECT_TRUE(GetFile(truePath) == bytes) << "the archive depends on the size the walk saw";
  }
}

}  // namespace
