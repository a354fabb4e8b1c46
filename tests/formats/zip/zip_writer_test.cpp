#include "formats/zip/zip_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/deflate/deflate.hpp"
#include "formats/zip/zip_reader.hpp"
#include "formats/zip/zip_records.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/zip_layout_reader.hpp"
#include "tests/support/zip_readers.hpp"

namespace {

using zip_test::ReadArchive;

struct Item {
  std::string name;
  std::string content;
};

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Writes items as entries (from memory, level 5) and the same bytes as files
// below root, so that readers can compare.
void writeArchive(const std::string& archive, const std::string& root, const std::vector<Item>& items) {
  zip::Writer w;
  ASSERT_FALSE(zip::Create(w, archive));
  for (const Item& it : items) {
    ASSERT_FALSE(zip::AddEntry(w, it.name, it.content.data(), it.content.size(), 5)) << it.name;
    if (!root.empty()) test_support::PutFile(root + "/" + it.name, it.content);
  }
  ASSERT_FALSE(zip::Finish(w));
}

// Every field of every record, against the layout: the local header with
// nothing known yet, the descriptor with the real values, the central record
// with both, and the end record.
TEST(ZipWriter, EveryRecordHasTheFixedLayout) {
  std::string dir = test_support::ScratchDir("zip_layout");
  std::vector<Item> items = {
      {"excel/a.txt", test_support::Wordy(3000, 1)},
      {"qr/1/二维码.png", test_support::RandomBytes(5000, 2)},
      {"qr/1/empty", ""},
      {"qr/2/a;b c.png", "x"},
  };
  std::string archive = dir + "/t.zip";
  writeArchive(archive, dir + "/files", items);

  zip_test::Archive a = ReadArchive(archive);
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(a.central.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].name);
    const zip_test::LocalEntry& l = a.locals[i];
    const zip_test::CentralEntry& c = a.central[i];
    const bool utf8 = items[i].name == "qr/1/二维码.png";
    const uint16_t flags = utf8 ? 0x0808 : 0x0008;
    const uint32_t crc = zip_test::SlowCrc32(items[i].content);
    // The Unicode Path field, the only extra field of either header, on the
    // UTF-8 name alone: tag, size, version 1, CRC-32 of the name, the name.
    const size_t extra = utf8 ? 9 + items[i].name.size() : 0;
    for (const zip_test::UnicodePath* up : {&l.unicodePath, &c.unicodePath}) {
      EXPECT_EQ(up->present, utf8);
      if (!utf8) continue;
      EXPECT_EQ(up->version, 1);
      EXPECT_EQ(up->crc, zip_test::SlowCrc32(items[i].name));
      EXPECT_EQ(up->name, items[i].name);
    }
    EXPECT_EQ(l.extraFields.size(), utf8 ? 1u : 0u);
    EXPECT_EQ(c.extraFields.size(), utf8 ? 1u : 0u);

    EXPECT_EQ(l.signature, 0x04034b50u);
    EXPECT_EQ(l.versionNeeded, 20);
    EXPECT_EQ(l.flags, flags);
    EXPECT_EQ(l.method, 8);
    EXPECT_EQ(l.time, 0);
    EXPECT_EQ(l.date, 0);
    EXPECT_EQ(l.crc, 0u);
    EXPECT_EQ(l.compressedSize, 0u);
    EXPECT_EQ(l.uncompressedSize, 0u);
    EXPECT_EQ(l.extraLength, extra);
    EXPECT_EQ(l.name, items[i].name);
    EXPECT_EQ(l.dataOffset, l.offset + 30 + items[i].name.size() + extra);

    EXPECT_EQ(l.ddSignature, 0x08074b50u);
    EXPECT_EQ(l.ddCrc, crc);
    EXPECT_EQ(l.ddUncompressedSize, items[i].content.size());
    EXPECT_EQ(l.ddCompressedSize, c.compressedSize);
    EXPECT_FALSE(l.dd64);

    EXPECT_EQ(c.signature, 0x02014b50u);
    EXPECT_EQ(c.versionMadeBy, 20);
    EXPECT_EQ(c.versionNeeded, 20);
    EXPECT_EQ(c.flags, flags);
    EXPECT_EQ(c.method, 8);
    EXPECT_EQ(c.time, 0);
    EXPECT_EQ(c.date, 0);
    EXPECT_EQ(c.crc, crc);
    EXPECT_EQ(c.uncompressedSize, items[i].content.size());
    EXPECT_EQ(c.extraLength, extra);
    EXPECT_EQ(c.commentLength, 0);
    EXPECT_EQ(c.diskStart, 0);
    EXPECT_EQ(c.internalAttrs, 0);
    EXPECT_EQ(c.externalAttrs, 0u);
    EXPECT_EQ(c.localOffset, l.offset);
    EXPECT_EQ(c.name, items[i].name);
  }
  // Random bytes do not shrink, words do: the sizes are the real ones.
  EXPECT_GT(a.central[1].compressedSize, 5000u);
  EXPECT_LT(a.central[0].compressedSize, 1500u);

  const zip_test::EndRecords& e = a.end;
  EXPECT_FALSE(e.hasZip64);
  EXPECT_EQ(e.signature, 0x06054b50u);
  EXPECT_EQ(e.disk, 0);
  EXPECT_EQ(e.cdDisk, 0);
  EXPECT_EQ(e.diskEntries, items.size());
  EXPECT_EQ(e.entries, items.size());
  EXPECT_EQ(e.commentLength, 0);
  EXPECT_EQ(uint64_t{e.cdOffset} + e.cdSize, e.eocdOffset);

  SKIP_WITHOUT_READERS();
  zip_test::ReaderResult r = zip_test::RunReaders(archive, dir + "/files");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "excel/a.txt\nqr/1/二维码.png\nqr/1/empty\nqr/2/a;b c.png\n");
}

// Bit 11 marks exactly the names that are valid UTF-8 with a byte outside
// ASCII, in the local header and in the central directory alike. Raw bytes of
// another code page (Latin-1, GBK) and malformed UTF-8 go without the flag:
// a reader that trusts it rejects the whole archive over one such name.
TEST(ZipWriter, Utf8FlagOnExactlyTheNonAsciiNames) {
  struct Case {
    const char* name;
    bool utf8;
  };
  const Case cases[] = {
      {"plain.png", false},
      {"with blank;semi.png", false},
      {"ctrl\x01\x7f", false},
      {"二维码.png", true},
      {"caf\xc3\xa9.png", true},
      {"qr/1/\xe4\xb8\x80/1.png", true},
      {"\xf0\x9f\x98\x80.png", true},           // U+1F600, four bytes
      {"\xf4\x8f\xbf\xbf", true},               // U+10FFFF, the last code point
      {"\xed\x9f\xbf", true},                   // U+D7FF, just below the surrogates
      {"x\x80", false},                         // a lone continuation byte
      {"caf\xe9.png", false},                   // Latin-1 é
      {"\xb6\xfe\xce\xac\xc2\xeb.png", false},  // GBK 二维码
      {"caf\xc3", false},                       // cut short at the end
      {"\xc3(", false},                         // continuation byte missing
      {"\xc0\xaf", false},                      // overlong "/"
      {"\xe0\x80\xaf", false},                  // overlong "/" in three bytes
      {"\xf0\x80\x80\xaf", false},              // overlong "/" in four bytes
      {"\xed\xa0\x80", false},                  // surrogate U+D800
      {"\xf4\x90\x80\x80", false},              // beyond U+10FFFF
      {"\xf5\x80\x80\x80", false},              // lead byte F5
      {"\xff", false},
      {"\xc3\xa9\xe9", false},  // valid first, then a Latin-1 byte
  };
  std::string dir = test_support::ScratchDir("zip_utf8");
  zip::Writer w;
  ASSERT_FALSE(zip::Create(w, dir + "/t.zip"));
  for (const Case& c : cases) ASSERT_FALSE(zip::AddEntry(w, c.name, "abc", 3, 5));
  ASSERT_FALSE(zip::Finish(w));
  zip_test::Archive a = ReadArchive(dir + "/t.zip");
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(a.central.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const uint16_t want = cases[i].utf8 ? 0x0808 : 0x0008;
    EXPECT_EQ(a.locals[i].flags, want) << cases[i].name;
    EXPECT_EQ(a.central[i].flags, want) << cases[i].name;
    EXPECT_EQ(zip::NeedsUtf8Flag(cases[i].name), cases[i].utf8) << cases[i].name;
    // The Unicode Path field goes with the flag; a name without it keeps the
    // bare headers, byte for byte as before the field existed.
    const size_t extra = cases[i].utf8 ? 9 + std::string(cases[i].name).size() : 0;
    EXPECT_EQ(a.locals[i].extraLength, extra) << cases[i].name;
    EXPECT_EQ(a.central[i].extraLength, extra) << cases[i].name;
    EXPECT_EQ(a.locals[i].unicodePath.present, cases[i].utf8) << cases[i].name;
    EXPECT_EQ(a.central[i].unicodePath.name, cases[i].utf8 ? cases[i].name : "") << cases[i].name;
  }
}

// The names a print shop meets, written as entries and as files: every
// reader lists them and extracts them under the names on disk (as
// zip_readers.py describes: unzip drops control characters unless given -^,
// and reads a name that is not UTF-8 as code page 437, as zipfile does).
TEST(ZipWriter, NamesEveryReaderExtractsAsWritten) {
  const std::vector<std::string> names = {
      "qr/1/plain-42.png",
      "qr/1/二维码编码1.png",
      "qr/1/\xf0\x9f\x98\x80\xf0\x9f\x8e\x89.png",  // emoji, four bytes each
      "qr/1/\xc3\xa9t\xc3\xa9.png",                 // été in UTF-8
      "qr/1/caf\xe9-latin1.png",                    // Latin-1 bytes: no bit 11
      "qr/1/tab\there.png",
      "qr/1/ctrl\x01\x7f.png",
      "qr/1/中\t文.png",  // a control character in a UTF-8 name
      "qr/1/two  spaces and ;.png",
      "qr/1/" + std::string(191, 'a') + ".png",  // a 200-byte name
      "qr/2/" + repeat("码", 63) + "ab.png",     // 200 bytes too
  };
  std::string dir = test_support::ScratchDir("zip_names");
  std::vector<Item> items;
  for (size_t i = 0; i < names.size(); ++i) items.push_back({names[i], "content of " + std::to_string(i)});
  writeArchive(dir + "/t.zip", "", items);
  EXPECT_EQ(names[9].size(), 200u);
  EXPECT_EQ(names[10].size(), 200u);
  zip_test::Archive a = ReadArchive(dir + "/t.zip");
  ASSERT_EQ(a.error, "");
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(a.central[i].unicodePath.present, zip::NeedsUtf8Flag(names[i])) << names[i];
    EXPECT_EQ(a.locals[i].unicodePath.present, zip::NeedsUtf8Flag(names[i])) << names[i];
  }

  // The files only where the readers run: Windows refuses a tab or a
  // Latin-1 byte in a file name.
  SKIP_WITHOUT_READERS();
  for (const Item& it : items) test_support::PutFile(dir + "/files/" + it.name, it.content);
  zip_test::ReaderResult r = zip_test::RunReaders(dir + "/t.zip", dir + "/files");
  EXPECT_EQ(r.status, 0) << r.output;
  // zipfile reads the Latin-1 name as code page 437: é (0xE9) is Θ there.
  std::string want;
  for (const std::string& n : names) want += (n == names[4] ? "qr/1/cafΘ-latin1.png" : n) + "\n";
  EXPECT_EQ(r.output, want);
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  std::string dir = test_support::ScratchDir("zip_empty");
  zip::Writer w;
  ASSERT_FALSE(zip::Create(w, dir + "/t.zip"));
  ASSERT_FALSE(zip::Finish(w));
  const std::string want("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
  EXPECT_EQ(test_support::GetFile(dir + "/t.zip"), want);

  SKIP_WITHOUT_READERS();
  zip_test::ReaderResult r = zip_test::RunReaders(dir + "/t.zip", dir);
  EXPECT_EQ(r.status, 0) << r.output;
}

// The entry count decides the ZIP64 end records: 65,535 entries need them
// (the 16-bit counts saturate), 65,534 do not.
TEST(ZipWriter, Zip64EndRecordsFrom65535Entries) {
  for (uint64_t count : {65534u, 65535u}) {
    SCOPED_TRACE(count);
    std::string dir = test_support::ScratchDir("zip_count" + std::to_string(count));
    std::string archive = dir + "/t.zip";
    zip::Writer w;
    ASSERT_FALSE(zip::Create(w, archive));
    for (uint64_t i = 0; i < count; ++i) {
      std::string name = "qr/" + std::to_string(i % 7 + 1) + "/" + std::to_string(i) + ".png";
      ASSERT_FALSE(zip::AddEntry(w, name, name.data(), name.size(), 5));
    }
    ASSERT_FALSE(zip::Finish(w));

    zip_test::Archive a = ReadArchive(archive);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.central.size(), count);
    const zip_test::EndRecords& e = a.end;
    const uint64_t cdSize = a.end.hasZip64 ? e.z64CdSize : e.cdSize;
    const uint64_t cdOffset = a.end.hasZip64 ? e.z64CdOffset : e.cdOffset;
    EXPECT_EQ(cdOffset, a.locals.back().end);
    // A central directory this large passes through the writer's spill file
    // (CENTRAL_SPILL_BYTES): every record still names its own entry.
    ASSERT_GT(cdSize, zip::CENTRAL_SPILL_BYTES);
    ASSERT_EQ(a.locals.size(), count);
    for (size_t i = 0; i < count; ++i) {
      const zip_test::CentralEntry& c = a.central[i];
      const zip_test::LocalEntry& l = a.locals[i];
      ASSERT_EQ(c.name, l.name) << i;
      ASSERT_EQ(c.RealOffset(), l.offset) << i;
      ASSERT_EQ(c.crc, l.ddCrc) << i;
      ASSERT_EQ(c.RealCompressed(), l.ddCompressedSize) << i;
      ASSERT_EQ(c.RealUncompressed(), l.ddUncompressedSize) << i;
    }
    if (count < 65535) {
      EXPECT_FALSE(e.hasZip64);
      EXPECT_EQ(e.entries, count);
      EXPECT_EQ(e.diskEntries, count);
      EXPECT_EQ(a.fileSize, cdOffset + cdSize + 22);
      continue;
    }
    ASSERT_TRUE(e.hasZip64);
    EXPECT_EQ(e.z64Signature, 0x06064b50u);
    EXPECT_EQ(e.z64RecordSize, 44u);
    EXPECT_EQ(e.z64MadeBy, 45);
    EXPECT_EQ(e.z64Needed, 45);
    EXPECT_EQ(e.z64Disk, 0u);
    EXPECT_EQ(e.z64CdDisk, 0u);
    EXPECT_EQ(e.z64DiskEntries, count);
    EXPECT_EQ(e.z64Entries, count);
    EXPECT_EQ(e.z64Offset, cdOffset + cdSize);
    EXPECT_EQ(e.locSignature, 0x07064b50u);
    EXPECT_EQ(e.locDisk, 0u);
    EXPECT_EQ(e.locZ64Offset, e.z64Offset);
    EXPECT_EQ(e.locTotalDisks, 1u);
    EXPECT_EQ(e.eocdOffset, e.z64Offset + 56 + 20);
    EXPECT_EQ(e.entries, 0xFFFF);
    EXPECT_EQ(e.diskEntries, 0xFFFF);
    EXPECT_EQ(e.cdSize, 0xFFFFFFFFu);
    EXPECT_EQ(e.cdOffset, 0xFFFFFFFFu);
    EXPECT_EQ(a.fileSize, e.eocdOffset + 22);

    SKIP_WITHOUT_READERS();
    zip_test::ReaderResult r = zip_test::RunReaders(archive, "");
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
  }
}

// An entry streamed in pieces through BeginEntry/WriteCompressed/EndEntry,
// larger than the output buffer, reads back like one given whole.
TEST(ZipWriter, StreamedEntryLargerThanTheBuffer) {
  std::string dir = test_support::ScratchDir("zip_stream");
  std::string content = test_support::RandomBytes(3 * zip::OUTPUT_BUFFER_BYTES + 17, 5);
  test_support::PutFile(dir + "/files/big.bin", content);
  zip::Writer w;
  ASSERT_FALSE(zip::Create(w, dir + "/t.zip"));
  ASSERT_FALSE(zip::AddEntry(w, "small", "s", 1, 5));
  ASSERT_FALSE(zip::BeginEntry(w, "big.bin"));
  deflate_codec::RawDeflate d(5);
  std::string out;
  uint64_t compressed = 0;
  for (size_t at = 0; at < content.size(); at += 100000) {
    out.clear();
    size_t n = std::min<size_t>(100000, content.size() - at);
    ASSERT_TRUE(d.Feed(content.data() + at, n, at + n == content.size(), out));
    ASSERT_FALSE(zip::WriteCompressed(w, out.data(), out.size()));
    compressed += out.size();
  }
  ASSERT_FALSE(zip::EndEntry(w, deflate_codec::Crc32(0, content.data(), content.size()), content.size(), compressed));
  ASSERT_FALSE(zip::Finish(w));

  zip_test::Archive a = ReadArchive(dir + "/t.zip");
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(a.central.size(), 2u);
  EXPECT_EQ(a.locals[1].ddCrc, zip_test::SlowCrc32(content));
  EXPECT_EQ(a.locals[1].ddCompressedSize, compressed);
  SKIP_WITHOUT_READERS();
  test_support::PutFile(dir + "/files/small", "s");
  zip_test::ReaderResult r = zip_test::RunReaders(dir + "/t.zip", dir + "/files", "--no-extract");
  EXPECT_EQ(r.status, 0) << r.output;
}

// A wrong compressed size would make the archive unreadable: refused, and the
// writer stays failed.
TEST(ZipWriter, MisuseFailsAndTheFailureSticks) {
  std::string dir = test_support::ScratchDir("zip_misuse");
  zip::Writer w;
  ASSERT_FALSE(zip::Create(w, dir + "/t.zip"));
  ASSERT_FALSE(zip::BeginEntry(w, "a"));
  ASSERT_FALSE(zip::WriteCompressed(w, "\x03\x00", 2));
  Error e = zip::EndEntry(w, 0, 0, 3);
  ASSERT_TRUE(e);
  EXPECT_EQ(zip::BeginEntry(w, "b").Text(), e.Text());
  EXPECT_EQ(zip::Finish(w).Text(), e.Text());

  zip::Writer w2;
  ASSERT_FALSE(zip::Create(w2, dir + "/t2.zip"));
  ASSERT_FALSE(zip::BeginEntry(w2, "a"));
  EXPECT_TRUE(zip::BeginEntry(w2, "b"));
  zip::Abandon(w2);

  zip::Writer w3;
  ASSERT_FALSE(zip::Create(w3, dir + "/t3.zip"));
  EXPECT_TRUE(zip::BeginEntry(w3, std::string(65536, 'n')));
  zip::Abandon(w3);

  // A UTF-8 name's Unicode Path field, beside a ZIP64 field, must fit the
  // 16-bit extra field length: 65,498 bytes do, one more does not.
  std::string longest = "\xc3\xa9" + std::string(zip::MAX_UTF8_NAME_BYTES - 2, 'n');
  zip::Writer w4;
  ASSERT_FALSE(zip::Create(w4, dir + "/t4.zip"));
  EXPECT_FALSE(zip::AddEntry(w4, longest, "x", 1, 5));
  EXPECT_FALSE(zip::Finish(w4));
  std::vector<zip::Member> members;
  ASSERT_FALSE(zip::ReadArchive(test_support::GetFile(dir + "/t4.zip"), members));
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, longest);
  zip::Writer w5;
  ASSERT_FALSE(zip::Create(w5, dir + "/t5.zip"));
  Error e5 = zip::BeginEntry(w5, longest + "n");
  EXPECT_NE(e5.Text().find("UTF-8 entry name longer than 65498 bytes"), std::string::npos) << e5.Text();
  zip::Abandon(w5);
  zip::Writer w6;
  ASSERT_FALSE(zip::Create(w6, dir + "/t6.zip"));
  EXPECT_FALSE(zip::BeginEntry(w6, std::string(65535, 'n'))) << "an ASCII name keeps the plain limit";
  zip::Abandon(w6);
}

// A failed write: the error comes back from the call that wrote, every later
// call returns it, and nothing more reaches the file.
TEST(ZipWriter, WriteFailureSticks) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /dev/full";
#else
  zip::Writer w;
  ASSERT_FALSE(zip::Create(w, "/dev/full"));
  std::string content = test_support::RandomBytes(zip::OUTPUT_BUFFER_BYTES + 1000, 9);
  Error e = zip::AddEntry(w, "a", content.data(), content.size(), 5);
  ASSERT_TRUE(e);
  EXPECT_NE(e.Text().find("/dev/full"), std::string::npos) << e.Text();
  EXPECT_EQ(zip::AddEntry(w, "b", "b", 1, 5).Text(), e.Text());
  EXPECT_EQ(zip::Finish(w).Text(), e.Text());
  EXPECT_FALSE(w.file.IsOpen());
#endif
}

TEST(ZipWriter, CreateFailsInAMissingFolder) {
  std::string dir = test_support::ScratchDir("zip_nofolder");
  zip::Writer w;
  Error e = zip::Create(w, dir + "/missing/t.zip");
  EXPECT_TRUE(e);
  EXPECT_FALSE(test_support::Exists(dir + "/missing"));
}

}  // namespace
