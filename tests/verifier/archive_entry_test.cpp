#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/deflate/inflate.hpp"
#include "formats/zip/zip_writer.hpp"
#include "platform/files.hpp"
#include "tests/support/scratch.hpp"
#include "verifier/archive_index.hpp"

namespace {

// An archive of many small entries (as the image archive is), its files'
// bytes beside it, and one worker's buffers.
struct Fixture {
  std::string dir;
  std::vector<std::string> contents;
  ArchiveIndex a;
  deflate_codec::Inflater inflater;
  EntryWork work{&inflater, {}, {}, {}, {}, {}, nullptr, 0};
  FileHandle handle;

  explicit Fixture(const std::string& name, size_t entries) {
    dir = test_support::ScratchDir(name);
    zip::Writer w;
    std::filesystem::create_directories(test_support::U8(dir + "/zip"));
    EXPECT_FALSE(zip::Create(w, dir + "/zip/a.zip"));
    for (size_t i = 0; i < entries; ++i) {
      // Sizes differ from entry to entry; a few do not compress at all.
      std::string c = i % 7 == 0 ? test_support::RandomBytes(300 + i, static_cast<uint32_t>(i))
                                 : std::string(200 + i % 50, static_cast<char>('a' + i % 26));
      EXPECT_FALSE(zip::AddEntry(w, "qr/1/" + std::to_string(i) + ".png", c.data(), c.size(), 5));
      contents.push_back(std::move(c));
    }
    EXPECT_FALSE(zip::Finish(w));
  }
  ~Fixture() {
    if (handle.IsOpen()) (void)Close(handle, "");
  }
  void load() { a = LoadArchive(dir, "zip/a.zip"); }
  EntryOutcome check(size_t i, const std::string& file) {
    FileSide side;
    side.present = side.whole = true;
    side.bytes = &file;
    side.size = file.size();
    return CheckArchiveEntry(a, i, handle, side, work);
  }
};

}  // namespace

// Entries taken from the worker's window (a read ahead for a run of
// entries) or read on their own are the entries' own bytes, in any order the
// units come in, whether or not a read ahead was made.
TEST(ArchiveEntryWindow, EveryEntryReadsBackInAnyOrder) {
  Fixture f("archive_window_orders", 700);
  f.load();
  ASSERT_TRUE(f.a.usable) << f.a.problem;
  ASSERT_EQ(f.a.entries.size(), f.contents.size());
  std::vector<size_t> forward(f.contents.size());
  for (size_t i = 0; i < forward.size(); ++i) forward[i] = i;
  std::vector<size_t> backward(forward.rbegin(), forward.rend());
  std::vector<size_t> strided;
  for (size_t s = 0; s < 5; ++s)
    for (size_t i = s; i < forward.size(); i += 5) strided.push_back(i);
  for (const auto* order : {&forward, &backward, &strided}) {
    for (bool ahead : {false, true}) {
      SCOPED_TRACE(testing::Message() << "order "
                                      << (order == &forward    ? 0
                                          : order == &backward ? 1
                                                               : 2)
                                      << (ahead ? ", read ahead" : ""));
      for (size_t k = 0; k < order->size(); ++k) {
        const size_t i = (*order)[k];
        if (ahead && k % 64 == 0) {
          const size_t last = (*order)[std::min(order->size(), k + 64) - 1];
          ReadEntriesAhead(f.a, std::min(i, last), std::max(i, last), f.handle, f.work);
        }
        const EntryOutcome o = f.check(i, f.contents[i]);
        EXPECT_EQ(o.damage, "") << i;
        EXPECT_FALSE(o.differs) << i;
      }
      // A file that is not its entry's bytes differs.
      std::string other = f.contents[3];
      other[other.size() / 2] ^= 1;
      EXPECT_TRUE(f.check(3, other).differs);
    }
  }
}

// A damaged entry is found when its bytes come from a window shared with
// sound neighbours, and only that entry is called damaged; an archive cut
// short fails only the entries past its end.
TEST(ArchiveEntryWindow, DamageStaysWithItsEntry) {
  Fixture f("archive_window_damage", 200);
  f.load();
  ASSERT_TRUE(f.a.usable);
  const zip::Entry bad = f.a.entries.Get(100);
  std::string bytes = test_support::GetFile(f.dir + "/zip/a.zip");
  bytes[static_cast<size_t>(bad.offset + zip::EntrySpan(bad)) - 20] ^=
      0x40;  // in its data (the descriptor is 16 bytes)
  test_support::PutFile(f.dir + "/zip/a.zip", bytes);
  ReadEntriesAhead(f.a, 64, 127, f.handle, f.work);
  for (size_t i = 64; i < 128; ++i) {
    const EntryOutcome o = f.check(i, f.contents[i]);
    if (i == 100)
      EXPECT_NE(o.damage, "");
    else
      EXPECT_EQ(o.damage, "") << i;
  }

  // Cut in the middle of entry 150 after the directory was read: it and
  // those after it cannot be read; those before it still can, though the
  // read ahead over them reaches past the new end.
  const zip::Entry cut = f.a.entries.Get(150);
  bytes.resize(static_cast<size_t>(cut.offset) + 10);
  test_support::PutFile(f.dir + "/zip/a.zip", bytes);
  (void)Close(f.handle, "");
  f.work.windowOf = nullptr;
  ReadEntriesAhead(f.a, 128, 191, f.handle, f.work);
  for (size_t i = 128; i < 192; ++i) {
    const EntryOutcome o = f.check(i, f.contents[i]);
    if (i < 150)
      EXPECT_EQ(o.damage, "") << i;
    else
      EXPECT_NE(o.damage, "") << i;
  }
}

// The compact records give back every entry as read: sizes on both sides of
// 4 GiB (UINT32_MAX itself is where records hold sizes apart), either size
// large alone, offsets past 4 GiB, all 32 bits of the CRC-32 and 16 of the
// flags, in any mix, and after the names are shared with a listing.
TEST(ArchiveEntries, RecordsGiveBackEveryEntry) {
  constexpr uint64_t G4 = uint64_t{1} << 32;
  struct Sizes {
    uint64_t compressed, uncompressed;
  };
  const std::vector<Sizes> sizes = {{0, 0},      {300, 412},  {G4 - 2, G4 - 2}, {G4 - 1, 5}, {5, G4 - 1}, {G4, G4 + 7},
                                    {7, G4 * 3}, {G4 * 5, 1}, {UINT64_MAX, 0},  {G4 - 2, 0}, {1, 2}};
  std::vector<zip::Entry> in;
  for (size_t i = 0; i < sizes.size(); ++i) {
    zip::Entry e;
    e.name = "qr/1/" + std::to_string(i) + ".png";
    e.compressedSize = sizes[i].compressed;
    e.uncompressedSize = sizes[i].uncompressed;
    e.offset = i % 2 == 0 ? i * 1000 : G4 * 9 + i;
    e.crc = 0xFFFFFFFFu - static_cast<uint32_t>(i);
    e.flags = static_cast<uint16_t>(0x8000 | 0x0800 | i);
    in.push_back(e);
  }
  ArchiveEntries entries;
  TextList listing;
  for (const zip::Entry& e : in) {
    zip::Entry copy = e;
    entries.Add(std::move(copy));
    listing.push_back(e.name);
  }
  const auto expectAll = [&](const char* when) {
    ASSERT_EQ(entries.size(), in.size()) << when;
    for (size_t i = 0; i < in.size(); ++i) {
      const zip::Entry got = entries.Get(i);
      EXPECT_EQ(got.name, in[i].name) << when << " " << i;
      EXPECT_EQ(entries[i].name, in[i].name) << when << " " << i;
      EXPECT_EQ(got.compressedSize, in[i].compressedSize) << when << " " << i;
      EXPECT_EQ(got.uncompressedSize, in[i].uncompressedSize) << when << " " << i;
      EXPECT_EQ(got.offset, in[i].offset) << when << " " << i;
      EXPECT_EQ(got.crc, in[i].crc) << when << " " << i;
      EXPECT_EQ(got.flags, in[i].flags) << when << " " << i;
    }
  };
  expectAll("own names");
  ASSERT_TRUE(entries.ShareNames(listing));
  expectAll("shared names");
  entries.clear();
  EXPECT_EQ(entries.size(), 0u);
}
