#include "generator/image_spill.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/deflate/deflate.hpp"
#include "generator/archive_folder.hpp"
#include "generator/image_workers.hpp"
#include "generator/spill_block.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/spill_file.hpp"
#include "tests/support/failing_new.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/zip_layout_reader.hpp"

// The image workers' spill and packaging from it: the archive made with the
// spill equals, byte for byte, the one the plain folder archiver
// (ArchiveFolder, which reads every file) makes of the same folder.

namespace {

using test_support::GetFile;
using test_support::PutFile;

// A task's image folder and archive folder, with the spill of one run.
struct TaskRun {
  std::string root;
  std::string qr;   // the image folder
  std::string zip;  // the archive folder, where the spill lies
  std::string prefix = "https://example.com/c/";
  std::unique_ptr<ImageSpill> spill;
  std::vector<std::string> subfolders;
  std::vector<uint32_t> ids;
};

TaskRun makeRun(const std::string& name, int subfolders) {
  TaskRun r;
  r.root = test_support::ScratchDir(name);
  r.qr = JoinPath({r.root, "qr"});
  r.zip = JoinPath({r.root, "zip"});
  std::filesystem::create_directories(test_support::U8(r.zip));
  std::filesystem::create_directories(test_support::U8(r.qr));
  EXPECT_FALSE(OpenImageSpill(r.zip, r.spill));
  for (int i = 1; i <= subfolders; ++i) {
    r.subfolders.push_back(JoinPath({r.qr, std::to_string(i)}));
    std::filesystem::create_directories(test_support::U8(r.subfolders.back()));
    r.ids.push_back(AddSpillFolder(*r.spill, i));
  }
  return r;
}

// Renders codes [from, to) as the image workers do, spread over threads.
void render(TaskRun& r, size_t folder, int from, int to, int threads) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      WorkerScratch scratch;
      scratch.prefix = &r.prefix;
      scratch.spill = r.spill.get();
      for (int i = from + t; i < to; i += threads) {
        qrInfo item{std::to_string(i), r.subfolders[folder], r.ids[folder]};
        item.qrstr.insert(0, 1, 'C');
        outputWithInfo(item, scratch);
      }
    });
  }
  for (auto& t : pool) t.join();
}

// Writes a file and spills it the way a worker does, with small contents so
// that many entries stay quick.
void writeAndSpill(TaskRun& r, size_t folder, const std::string& name, const std::string& bytes,
                   SpillScratch& scratch) {
  const std::string path = r.subfolders[folder] + "/" + name;
  FileHandle f;
  ASSERT_FALSE(CreateForWrite(path, f));
  ASSERT_FALSE(WriteAll(f, bytes.data(), bytes.size(), path));
  int64_t mtime = 0;
  const bool timeKnown = ModifiedTimeNs(f, mtime);
  ASSERT_FALSE(Close(f, path));
  SpillImage(*r.spill, r.ids[folder], name, bytes, timeKnown, mtime, scratch);
}

// Packs the image folder with the spill and without; both archives, and
// what the one with the spill took from it.
void packBoth(TaskRun& r, std::string& withSpill, std::string& reference, ArchiveCounts* counts = nullptr) {
  ASSERT_FALSE(FinishImageSpill(*r.spill));
  const std::string a = JoinPath({r.zip, "spill.zip"});
  const std::string b = JoinPath({r.zip, "reference.zip"});
  ASSERT_FALSE(ArchiveFolder(r.qr, a, r.spill.get(), counts));
  ASSERT_FALSE(ArchiveFolder(r.qr, b));
  withSpill = GetFile(a);
  reference = GetFile(b);
}

struct Case {
  const char* name;
  int threads;
  // What happens to the folders beside and after the run's writes.
  void (*before)(TaskRun&);
  void (*after)(TaskRun&);
  uint64_t readBack;  // the files that are not the run's as it wrote them
};

void nothing(TaskRun&) {}

void leftOvers(TaskRun& r) {
  // Files of an earlier run whose removal failed, and one the run rewrites.
  PutFile(r.subfolders[0] + "/A-old.png", "left over");
  PutFile(r.subfolders[0] + "/C3.png", "an earlier C3, rewritten by this run");
  PutFile(r.subfolders[0] + "/old/C1.png", "a nested left-over named like a new image");
  PutFile(JoinPath({r.qr, "notes.txt"}), "beside the subfolders");
  PutFile(JoinPath({r.qr, "10"}) + "/C1.png", "a subfolder this run never made");
  PutFile(JoinPath({r.qr, "01"}) + "/C1.png", "no subfolder of the run: its number has a leading zero");
}

void failedWrite(TaskRun& r) {
  // A folder where the image C5 would go: its write fails, nothing is spilled.
  PutFile(r.subfolders[0] + "/C5.png/inside.txt", "in the way");
}

void changedSize(TaskRun& r) {
  const std::string p = r.subfolders[0] + "/C7.png";
  PutFile(p, GetFile(p) + "appended");
}

#ifndef _WIN32  // Windows keeps no time in the spill
void setTime(const std::string& path, std::chrono::seconds later) {
  const auto p = test_support::U8(path);
  std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + later);
}

void changedSameSize(TaskRun& r) {
  const std::string p = r.subfolders[1] + "/C12.png";
  std::string bytes = GetFile(p);
  bytes[bytes.size() / 2] ^= 0x55;
  PutFile(p, bytes);
  setTime(p, std::chrono::seconds(5));
}
#endif

void removedAndReplaced(TaskRun& r) {
  std::filesystem::remove(test_support::U8(r.subfolders[1] + "/C13.png"));
  std::filesystem::create_directories(test_support::U8(r.subfolders[1] + "/C14.png.d"));
  PutFile(r.subfolders[1] + "/C14.png.d/x", "x");
}

class SpilledArchive : public ::testing::TestWithParam<Case> {};

TEST_P(SpilledArchive, EqualsThePlainFolderArchive) {
  const Case& c = GetParam();
  TaskRun r = makeRun(std::string("spill_") + c.name, 2);
  c.before(r);
  render(r, 0, 0, 10, c.threads);
  render(r, 1, 10, 40, c.threads);
  c.after(r);
  std::string withSpill, reference;
  ArchiveCounts counts;
  packBoth(r, withSpill, reference, &counts);
  ASSERT_FALSE(reference.empty());
  EXPECT_TRUE(withSpill == reference) << "sizes " << withSpill.size() << " and " << reference.size();
  const zip_test::Archive a = zip_test::ReadArchive(JoinPath({r.zip, "spill.zip"}));
  EXPECT_EQ(a.error, "");
  // Every other entry came from the spill, found by its subfolder's number.
  EXPECT_EQ(counts.readBack, c.readBack);
  EXPECT_EQ(counts.fromSpill + counts.readBack, a.central.size());
}

const Case CASES[] = {
    {"OneThread", 1, nothing, nothing, 0},
    {"ManyThreads", 8, nothing, nothing, 0},
    // A-old.png, old/C1.png, notes.txt, 10/C1.png, 01/C1.png (C3.png is the run's again)
    {"LeftOvers", 4, leftOvers, nothing, 5},
    {"FailedWrite", 4, failedWrite, nothing, 1},  // C5.png/inside.txt
    {"ChangedSize", 4, nothing, changedSize, 1},
#ifndef _WIN32  // Windows keeps no time in the spill: a same-size change there goes unseen
    {"ChangedSameSizeLater", 4, nothing, changedSameSize, 1},
#endif
    {"RemovedAndReplaced", 4, nothing, removedAndReplaced, 1},  // C14.png.d/x
};

INSTANTIATE_TEST_SUITE_P(Runs, SpilledArchive, ::testing::ValuesIn(CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The proof that packaging takes the spilled entry and does not read the
// file: a file changed behind the size-and-time check keeps the run's bytes.
TEST(SpilledArchive, TakesTheSpilledEntryWithoutReadingTheFile) {
  TaskRun r = makeRun("spill_taken", 1);
  render(r, 0, 0, 3, 1);
  const std::string p = r.subfolders[0] + "/C1.png";
  const auto p8 = test_support::U8(p);
  const auto time = std::filesystem::last_write_time(p8);
  std::string bytes = GetFile(p);
  bytes[bytes.size() / 2] ^= 0x55;
  PutFile(p, bytes);
  std::filesystem::last_write_time(p8, time);
  std::string withSpill, reference;
  packBoth(r, withSpill, reference);
  EXPECT_EQ(withSpill.size(), reference.size());
  EXPECT_FALSE(withSpill == reference);
}

// Workers beyond the compressors wait for one given back (one compressor, of
// a core, and none spare), or take a spare or another core's: the spill never
// makes more compressors than its slots, and the archive stays exact.
TEST(SpilledArchive, WorkersShareTheLimitedCompressors) {
  struct Slots {
    size_t home, slots;
  };
  for (const Slots c : {Slots{1, 1}, Slots{2, 3}}) {
    TaskRun r = makeRun("spill_compressor_limit_" + std::to_string(c.slots), 2);
    r.spill->homeSlots = c.home;
    r.spill->compressorSlots = c.slots;
    r.spill->compressors = std::make_unique<CompressorSlot[]>(c.slots);
    render(r, 0, 0, 20, 8);
    render(r, 1, 20, 60, 8);
    size_t made = 0;
    for (size_t i = 0; i < c.slots; ++i) {
      EXPECT_FALSE(r.spill->compressors[i].busy.load()) << "slot " << i << " still taken";
      made += r.spill->compressors[i].compressor != nullptr ? 1 : 0;
    }
    EXPECT_GE(made, 1u);
    EXPECT_LE(made, c.slots);
    EXPECT_EQ(r.spill->compressorWaiters.load(), 0u);
    std::string withSpill, reference;
    packBoth(r, withSpill, reference);
    EXPECT_TRUE(withSpill == reference) << c.slots << " slots: sizes " << withSpill.size() << " and "
                                        << reference.size();
  }
}

// 65,535 entries from the spill: the ZIP64 end records, as the plain archive.
TEST(SpilledArchive, Zip64EntryCountEqualsThePlainArchive) {
#ifdef _WIN32
  // 65,535 files take longer than a unit test may under Wine; the spill and
  // the assembly are the same code on every system, and the Linux lanes run it.
  GTEST_SKIP() << "65,535 files: too slow under Wine";
#endif
  TaskRun r = makeRun("spill_zip64", 3);
  std::vector<std::thread> pool;
  for (int t = 0; t < 4; ++t) {
    pool.emplace_back([&, t] {
      SpillScratch scratch;
      for (int i = t; i < 65535; i += 4) {
        writeAndSpill(r, static_cast<size_t>(i % 3), std::to_string(i) + ".png", "image " + std::to_string(i * 7),
                      scratch);
      }
    });
  }
  for (auto& t : pool) t.join();
  std::string withSpill, reference;
  packBoth(r, withSpill, reference);
  EXPECT_TRUE(withSpill == reference) << "sizes " << withSpill.size() << " and " << reference.size();
  zip_test::Archive a = zip_test::ReadArchive(JoinPath({r.zip, "spill.zip"}));
  ASSERT_EQ(a.error, "");
  EXPECT_EQ(a.central.size(), 65535u);
  EXPECT_TRUE(a.end.hasZip64);
}

// Memory that runs out inside SpillImage, at each allocation it makes in
// turn (the first image of a spill: its compressor, the worker's scratch, the
// chunk's bookkeeping). SpillImage never throws; the image is left to be read
// back at packaging (its file, changed behind the size-and-time check, is
// archived with its new bytes), or, when a chunk's memory ran out, nothing of
// the spill is used (FinishImageSpill fails, the archiver reads every file).
TEST(ImageSpill, MemoryThatRunsOutLeavesTheImageToBeReadBack) {
  int imageLeft = 0, spillGivenUp = 0;
  for (long k = 0;; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    TaskRun r = makeRun("spill_no_memory_" + std::to_string(k), 1);
    const std::string b = r.subfolders[0] + "/B.png";
    const std::string bytes = "image B, whose spill runs out of memory";
    FileHandle f;
    ASSERT_FALSE(CreateForWrite(b, f));
    ASSERT_FALSE(WriteAll(f, bytes.data(), bytes.size(), b));
    int64_t mtime = 0;
    const bool timeKnown = ModifiedTimeNs(f, mtime);
    ASSERT_FALSE(Close(f, b));
    SpillScratch scratch;
    test_support::FailAllocationAfter(k);
    EXPECT_NO_THROW(SpillImage(*r.spill, r.ids[0], "B.png", bytes, timeKnown, mtime, scratch));
    const bool fired = test_support::DisarmAllocationFailure();
    if (!fired) break;  // SpillImage made fewer than k + 1 allocations: every one was tried
    writeAndSpill(r, 0, "A.png", "image A", scratch);
    writeAndSpill(r, 0, "C.png", "image C", scratch);

    std::string changed = bytes;
    changed[0] ^= 0x55;
    const auto b8 = test_support::U8(b);
    const auto time = std::filesystem::last_write_time(b8);
    PutFile(b, changed);
    std::filesystem::last_write_time(b8, time);
    const bool usable = !FinishImageSpill(*r.spill);
    (usable ? imageLeft : spillGivenUp)++;
    const std::string a = JoinPath({r.zip, "spill.zip"});
    const std::string ref = JoinPath({r.zip, "reference.zip"});
    ASSERT_FALSE(ArchiveFolder(r.qr, a, usable ? r.spill.get() : nullptr));
    ASSERT_FALSE(ArchiveFolder(r.qr, ref));
    EXPECT_TRUE(GetFile(a) == GetFile(ref)) << (usable ? "B.png was taken from the spill" : "");
  }
  EXPECT_GT(imageLeft, 0);
  EXPECT_GT(spillGivenUp, 0);
}

// A block's header reads back as written, each field at its documented place.
TEST(SpillBlock, HeaderRoundTripsAtItsOffsets) {
  struct HeaderCase {
    SpillBlockHeader h;
    int64_t mtimeRead;  // what comes back: 0 when the time is not known
  };
  const HeaderCase cases[] = {
      {{0x04030201, 0xA1B2C3D4, 1, 2, 0x0102030405060708, 0x0A0B, true}, 0x0102030405060708},
      {{NO_SPILL_FOLDER - 1, 0, 0xFFFFFFFF, 0xFFFFFFFF, -1, 0xFFFF, true}, -1},
      {{7, 1, 2, 3, 12345, 0, false}, 0},
  };
  for (const HeaderCase& c : cases) {
    char b[SPILL_BLOCK_HEADER_BYTES + 1];
    b[SPILL_BLOCK_HEADER_BYTES] = 'x';
    PutSpillBlockHeader(b, c.h);
    EXPECT_EQ(b[SPILL_BLOCK_HEADER_BYTES], 'x');  // nothing past the header
    const SpillBlockHeader got = GetSpillBlockHeader(b);
    EXPECT_EQ(got.folder, c.h.folder);
    EXPECT_EQ(got.crc, c.h.crc);
    EXPECT_EQ(got.size, c.h.size);
    EXPECT_EQ(got.compressedSize, c.h.compressedSize);
    EXPECT_EQ(got.mtimeNs, c.mtimeRead);
    EXPECT_EQ(got.nameBytes, c.h.nameBytes);
    EXPECT_EQ(got.timeKnown, c.h.timeKnown);
    EXPECT_EQ(SpillBlockLength(got), SPILL_BLOCK_HEADER_BYTES + c.h.nameBytes + uint64_t{c.h.compressedSize});
  }
  char b[SPILL_BLOCK_HEADER_BYTES];
  PutSpillBlockHeader(b, cases[0].h);
  EXPECT_EQ(std::string(b, SPILL_BLOCK_HEADER_BYTES), std::string("\x01\x02\x03\x04"
                                                                  "\xD4\xC3\xB2\xA1"
                                                                  "\x01\x00\x00\x00"
                                                                  "\x02\x00\x00\x00"
                                                                  "\x08\x07\x06\x05\x04\x03\x02\x01"
                                                                  "\x0B\x0A"
                                                                  "\x01\x00",
                                                                  SPILL_BLOCK_HEADER_BYTES));
}

// Nobody else sees the spill, and it is gone once closed.
TEST(ImageSpill, LeavesNoFileBehind) {
  TaskRun r = makeRun("spill_gone", 1);
  SpillScratch scratch;
  writeAndSpill(r, 0, "a.png", std::string(3 * SPILL_CHUNK_BYTES / 2, 'a'), scratch);
  writeAndSpill(r, 0, "b.png", "b", scratch);
  ASSERT_FALSE(FinishImageSpill(*r.spill));
#ifndef _WIN32
  EXPECT_TRUE(std::filesystem::is_empty(test_support::U8(r.zip)));  // O_TMPFILE, or unlinked at once
#endif
  r.spill.reset();
  EXPECT_TRUE(std::filesystem::is_empty(test_support::U8(r.zip)));
}

}  // namespace
