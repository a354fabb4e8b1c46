// The archive reader against the writer: archives read back entry for entry
// (ZIP64 end records included), and damage anywhere is refused.

#include "formats/zip/zip_reader.hpp"

#include "formats/deflate/deflate.hpp"
#include "formats/zip/zip_records.hpp"
#include "formats/zip/zip_writer.hpp"
#include "tests/support/scratch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zip {
namespace {

std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& dir) {
  // Each call writes to the same path, so one folder serves all rounds of a test and holds just
  // the last archive.
  const std::string path = dir + "/a.zip";
  Writer w;
  EXPECT_FALSE(Create(w, path));
  for (const auto& [name, data] : entries) EXPECT_FALSE(AddEntry(w, name, data.data(), data.size(), 5));
  // Finish has to come before the file is read back, because the directory that the reader starts
  // from is written at the end.
  EXPECT_FALSE(Finish(w));
  return test_support::GetFile(path);
}

TEST(ZipReader, ReadsBackWhatTheWriterWrote) {
  const std::string dir = test_support::ScratchDir("zip_reader_roundtrip");
  // With 0 entries the archive has no members at all; 65535 is the count at which the ZIP64 end
  // records come in.
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{65535}}) {
    std::vector<std::pair<std::string, std::string>> entries;
    // Data lengths run from 0 to 49, so every fiftieth entry is empty. Entry 1 has one byte, "b",
    // and a Chinese character in its name, which puts a UTF-8 name among the ASCII ones.
    for (size_t i = 0; i < n; ++i)
      entries.push_back(
          {"qr/" + std::to_string(i % 7) + "/" + std::to_string(i) + (i == 1 ? "\xE4\xB8\xAD" : "") + ".png",
           std::string(i % 50, static_cast<char>('a' + i % 26))});
    const std::string file = Archive(entries, dir);
    std::vector<Member> got;
    Error e = ReadArchive(file, got);
    ASSERT_FALSE(e) << n << " entries: " << e.Text();
    // Fatal, because the loop below indexes got up to n.
    ASSERT_EQ(got.size(), n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(got[i].name, entries[i].first);
      EXPECT_EQ(got[i].data, entries[i].second);
    }
  }
}

TEST(ZipReader, DamageIsRefused) {
  const std::string dir = test_support::ScratchDir("zip_reader_damage");
  const std::string clean = Archive({{"excel/a.xlsx", std::string(3000, 'x')}, {"excel/b.xlsx", "hello"}}, dir);
  std::vector<Member> got;
  ASSERT_FALSE(ReadArchive(clean, got));
  // The first match is the name in the local header, 30 bytes after that header's start. This is
  // also where the first entry's descriptor ends.
  const size_t second = clean.find("excel/b.xlsx") - 30;
  // The end record is the last 22 bytes, so the backward search starts there and stops at the last
  // central header, that of the second entry.
  const size_t central = clean.rfind("PK\x01\x02", clean.size() - 22);
  struct Case {
    const char* name;
    size_t at;  // byte flipped; SIZE_MAX: cut to cut_to bytes
    size_t cut_to;
    const char* reason;
  };
  // The descriptor is 16 bytes with its CRC-32 at byte 4, hence 12 before the second entry. In a
  // central header the CRC-32 is at 16 and the local header's offset at 42. The total entry count
  // is at byte 10 of the 22-byte end record, hence 12 from the end.
  const Case cases[] = {
      {"compressed data", 40, 0, "entry 1"},
      {"local header name", 30 + 2, 0, "local header"},
      {"CRC in the descriptor", second - 12, 0, "descriptor"},
      {"central CRC", central + 16, 0, "entry 2"},
      {"central offset", central + 42, 0, "not where"},
      {"end record count", clean.size() - 12, 0, "end of central directory"},
      {"cut at the end", SIZE_MAX, clean.size() - 1, "end of central directory"},
      {"cut in half", SIZE_MAX, clean.size() / 2, "end of central directory"},
      {"empty file", SIZE_MAX, 0, "shorter"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one fault from adding to the next. Flipping a bit, unlike
    // writing a fixed value, is sure to change the byte.
    std::string f = clean;
    if (c.at == SIZE_MAX)
      f.resize(c.cut_to);
    else
      f[c.at] = static_cast<char>(f[c.at] ^ 0x01);
    Error e = ReadArchive(f, got);
    ASSERT_TRUE(e) << c.name;
    EXPECT_NE(e.Text().find(c.reason), std::string::npos) << c.name << ": " << e.Text();
  }
}

// A one-entry archive made with the record functions: its headers laid out
// for the flags `layout` (so with or without the Unicode Path field), then
// claiming `flags` in both headers.
std::string handBuilt(const std::string& name, uint16_t layout, uint16_t flags) {
  std::string z;
  AppendLocalHeader(z, name, layout);
  std::string data;
  EXPECT_TRUE(deflate_codec::DeflateAll(5, "abc", 3, data));
  z += data;
  const uint32_t crc = deflate_codec::Crc32(0, "abc", 3);
  AppendDataDescriptor(z, crc, data.size(), 3);
  const size_t central = z.size();
  CentralRecord rec;
  rec.crc = crc;
  rec.compressedSize = data.size();
  rec.uncompressedSize = 3;
  rec.flags = layout;
  AppendCentralHeader(z, rec, name);
  // The directory's size is what was added since central, and the last argument is the offset
  // where the end records start.
  AppendEndRecords(z, 1, z.size() - central, central, z.size());
  // The flags are at byte 6 of a local header, after signature and version, and at byte 8 of a
  // central one, which has two version fields. They are stored low byte first: 0x0808 with bit 11,
  // and 0x0008 becomes 08 00. Changing them afterwards leaves the extra field as layout made it,
  // so the two can disagree.
  for (size_t at : {size_t{6}, central + 8}) {
    z[at] = static_cast<char>(flags & 0xFF);
    z[at + 1] = static_cast<char>(flags >> 8);
  }
  return z;
}

// The Unicode Path field is checked in both headers: present exactly with
// bit 11, version 1, the CRC-32 of the name, the name itself. Each fault is
// refused with a reason naming the entry.
TEST(ZipReader, UnicodePathFieldIsChecked) {
  const std::string dir = test_support::ScratchDir("zip_reader_unicode");
  const std::string name = "qr/1/\xe7\xbc\x96\xe7\xa0\x81.png";  // qr/1/编码.png
  const std::string clean = Archive({{name, "data"}, {"qr/1/b.png", "b"}}, dir);
  std::vector<Member> got;
  ASSERT_FALSE(ReadArchive(clean, got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, name);
  const size_t localField = 30 + name.size();  // the first entry's local header starts the file
  // The inner search finds the second entry's central header; searching back from the byte before
  // it gives the first entry's.
  const size_t central = clean.rfind("PK\x01\x02", clean.rfind("PK\x01\x02") - 1);
  // A central header has 46 fixed bytes before the name, a local one 30. The field is tag 2, size
  // 2, version 1, CRC-32 4, then the name, so its parts start at 0, 2, 4, 5 and 9.
  const size_t centralField = central + 46 + name.size();
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  };
  auto flipped = [&](size_t at) {
    std::string f = clean;
    f[at] = static_cast<char>(f[at] ^ 0x01);
    return f;
  };
  // Flipping the lowest bit turns version 1 into 0 and tag 0x7075 into 0x7074. At byte 3 it hits
  // the high byte of the size, so 20 becomes 276 and runs past the extra data. The first two cases
  // share one fault: one checks that the entry is named, the other that the cause is.
  const Case cases[] = {
      {"central CRC-32 of the name", flipped(centralField + 5), "entry 1 (qr/1/"},
      {"central CRC-32, why", flipped(centralField + 5), "CRC-32 in the Unicode Path extra field does not match"},
      {"local CRC-32 of the name", flipped(localField + 6), "local header: the CRC-32 in the Unicode Path"},
      {"central field's name", flipped(centralField + 9 + 6), "the name in the Unicode Path extra field differs"},
      {"local field's name", flipped(localField + 9 + 6), "local header: the name in the Unicode Path"},
      {"central version", flipped(centralField + 4), "Unicode Path extra field of version 0"},
      {"central tag", flipped(centralField), "unexpected extra field (tag 0x7074)"},
      {"central field size", flipped(centralField + 3), "extra field cut short"},
      {"bit 11 cleared", handBuilt(name, 0x0808, 0x0008), "bit 11 (UTF-8 name) missing"},
      {"field missing", handBuilt(name, 0x0008, 0x0808), "no Unicode Path extra field beside bit 11"},
      {"field on an ASCII name", handBuilt("qr/1/a.png", 0x0808, 0x0008),
       "Unicode Path extra field on a name without bit 11"},
      {"bit 11 on an ASCII name", handBuilt("qr/1/a.png", 0x0808, 0x0808), "bit 11 (UTF-8 name) on a name"},
      {"field on a Latin-1 name", handBuilt("qr/1/caf\xe9", 0x0808, 0x0008), "on a name without bit 11"},
  };
  // With layout and flags in agreement the archive must be accepted, so the hand-built cases are
  // refused for their mismatch and not for the way they are put together.
  ASSERT_FALSE(ReadArchive(handBuilt(name, 0x0808, 0x0808), got)) << "the hand-built archive itself is sound";
  for (const Case& c : cases) {
    Error e = ReadArchive(c.file, got);
    ASSERT_TRUE(e) << c.name;
    EXPECT_NE(e.Text().find(c.reason), std::string::npos) << c.name << ": " << e.Text();
  }
}

}  // namespace
}  // namespace zip
