// The archive reader against the writer: archives read back entry for entry
// (ZIP64 end records included), and damage anywhere is refused.

#include "formats/zip/zip_reader.hpp"

#include "formats/zip/zip_writer.hpp"
#include "tests/support/scratch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zip {
namespace {

std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& dir) {
  const std::string path = dir + "/a.zip";
  Writer w;
  EXPECT_FALSE(Create(w, path));
  for (const auto& [name, data] : entries) EXPECT_FALSE(AddEntry(w, name, data.data(), data.size(), 5));
  EXPECT_FALSE(Finish(w));
  return test_support::GetFile(path);
}

TEST(ZipReader, ReadsBackWhatTheWriterWrote) {
  const std::string dir = test_support::ScratchDir("zip_reader_roundtrip");
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{65535}}) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < n; ++i)
      entries.push_back(
          {"qr/" + std::to_string(i % 7) + "/" + std::to_string(i) + (i == 1 ? "\xE4\xB8\xAD" : "") + ".png",
           std::string(i % 50, static_cast<char>('a' + i % 26))});
    const std::string file = Archive(entries, dir);
    std::vector<Member> got;
    Error e = ReadArchive(file, got);
    ASSERT_FALSE(e) << n << " entries: " << e.Text();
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
  const size_t second = clean.find("excel/b.xlsx") - 30;
  const size_t central = clean.rfind("PK\x01\x02", clean.size() - 22);
  struct Case {
    const char* name;
    size_t at;  // byte flipped; SIZE_MAX: cut to cut_to bytes
    size_t cut_to;
    const char* reason;
  };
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

}  // namespace
}  // namespace zip
