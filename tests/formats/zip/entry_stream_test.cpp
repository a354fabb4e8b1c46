// An entry read piece by piece: the same bytes as read whole, never a piece
// past ENTRY_PIECE_NBYTES nor a byte past the recorded size, and the same
// damage refused.

#include "formats/zip/entry_stream.hpp"

#include "formats/deflate/deflate.hpp"
#include "formats/zip/zip_writer.hpp"
#include "tests/support/scratch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zip {
namespace {

// Puts nbytes little-endian bytes of v (bytes past the eighth are 0).
void putLe(std::string& out, uint64_t v, int nbytes) {
  // Shifting a 64-bit value by 64 or more is undefined, hence the test of k; the 12-byte field in
  // record needs it.
  for (int k = 0; k < nbytes; ++k) out.push_back(k < 8 ? static_cast<char>(v >> (8 * k)) : '\0');
}

// One entry's record (local header, raw Deflate data, descriptor) laid out
// as the writer lays it out, at offset 0, recording crc and size.
std::string record(const std::string& name, const std::string& raw, uint32_t crc, uint32_t size, Entry& e) {
  std::string r;
  // The fixed part of a local header is 30 bytes: signature 4, version 2, flags 2, method 2, time
  // and date 4, CRC-32 and sizes 12, name length 2, extra length 2. Flag bit 3 (0x0008) says that
  // the CRC-32 and sizes follow the data, and method 8 is Deflate.
  putLe(r, 0x04034b50, 4);
  putLe(r, 20, 2);
  putLe(r, 0x0008, 2);
  putLe(r, 8, 2);
  putLe(r, 0, 4);   // time, date
  putLe(r, 0, 12);  // CRC-32 and sizes: in the descriptor
  putLe(r, name.size(), 2);
  putLe(r, 0, 2);
  r += name;
  r += raw;
  // The compressed size is the true length of raw, while crc and size are taken as given. A case
  // can so record a wrong value without moving anything else in the file.
  putLe(r, 0x08074b50, 4);
  putLe(r, crc, 4);
  putLe(r, raw.size(), 4);
  putLe(r, size, 4);
  // The entry repeats what the header and descriptor say, so the two agree and only the fault a
  // case puts in is left to find.
  e = Entry{name, raw.size(), size, 0, crc, 0x0008};
  return r;
}

// The returned function keeps a reference to file, so the string must outlive it.
ReadAtFn readerOf(const std::string& file) {
  return [&file](uint64_t offset, size_t nbytes, std::string& out) -> Error {
    // The offset is tested first so that the subtraction cannot wrap, and no sum of offset and
    // nbytes is formed that could overflow. With 100 bytes, offset 90 and nbytes 20, only 10 are
    // left and the read fails.
    if (offset > file.size() || file.size() - offset < nbytes) return Error("read beyond the end");
    out.assign(file, static_cast<size_t>(offset), nbytes);
    return {};
  };
}

// Streams e and gathers its pieces.
Error stream(const Entry& e, const std::string& file, std::string& data, size_t& largest) {
  EntryScratch s;
  data.clear();
  largest = 0;
  // On an error, data still holds the pieces handed out before it, which lets the callers check
  // how far the reading got.
  return StreamEntry(e, readerOf(file), s, [&](std::string_view piece) -> Error {
    largest = std::max(largest, piece.size());
    data.append(piece);
    return {};
  });
}

TEST(StreamEntry, GivesTheWriterEntriesInBoundedPieces) {
  const std::string dir = test_support::ScratchDir("entry_stream");
  std::vector<std::pair<std::string, std::string>> entries = {{"a", ""}, {"b", "hello"}};
  std::string big;
  // The growing numbers ("0,7919,15838,") give over 3 MiB of text that does not shrink to almost
  // nothing as a run of one character would.
  for (int64_t i = 0; big.size() < (size_t(3) << 20); ++i) big += std::to_string(i * 7919) + ",";
  entries.push_back({"c", big});
  Writer w;
  ASSERT_FALSE(Create(w, dir + "/a.zip"));
  for (const auto& [name, data] : entries) ASSERT_FALSE(AddEntry(w, name, data.data(), data.size(), 5));
  ASSERT_FALSE(Finish(w));
  const std::string file = test_support::GetFile(dir + "/a.zip");
  std::vector<Entry> dirEntries;
  // The entries come from the archive's own directory through the same kind of reader, so offsets
  // and sizes are those the writer recorded.
  ASSERT_FALSE(ReadDirectory(file.size(), readerOf(file), dirEntries));
  ASSERT_EQ(dirEntries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string data;
    size_t largest = 0;
    Error e = stream(dirEntries[i], file, data, largest);
    ASSERT_FALSE(e) << entries[i].first << ": " << e.Text();
    EXPECT_EQ(data, entries[i].second);
    EXPECT_LE(largest, ENTRY_PIECE_NBYTES);
  }
}

TEST(StreamEntry, StopsAtTheRecordedSizeAndRefusesDamage) {
  std::string zeros(size_t(16) << 20, '\0');
  std::string bomb;  // 16 MiB of zeros in about 16 KB
  ASSERT_TRUE(deflate_codec::DeflateAll(9, zeros.data(), zeros.size(), bomb));
  // Taken before zeros is emptied, as the sound case of 16 MiB is checked against it.
  const uint32_t zerosCrc = deflate_codec::Crc32(0, zeros.data(), zeros.size());
  zeros = std::string();
  const std::string text = "P-A001 P-A002 P-A003";
  std::string raw;
  ASSERT_TRUE(deflate_codec::DeflateAll(6, text.data(), text.size(), raw));
  const uint32_t textCrc = deflate_codec::Crc32(0, text.data(), text.size());
  struct Case {
    const char* name;
    std::string raw;
    uint32_t crc, size;
    const char* reason;  // nullptr: sound
    size_t most;         // bytes handed out at most
  };
  // The text has 20 bytes. Recorded as 19, the stream has a byte too many and at most 19 may be
  // handed out; recorded as 21, it ends one byte early. A wrong CRC-32 shows only after all the
  // data, so all 20 bytes may be out by then. Bytes of 0xff start with the reserved block type 3,
  // which no Deflate stream may have.
  const Case cases[] = {
      {"sound", raw, textCrc, static_cast<uint32_t>(text.size()), nullptr, text.size()},
      {"sound bomb of 16 MiB", bomb, zerosCrc, 16u << 20, nullptr, size_t(16) << 20},
      {"bomb recorded as 1000 bytes", bomb, zerosCrc, 1000, "more data than the recorded size", 1000},
      {"one byte more than recorded", raw, textCrc, static_cast<uint32_t>(text.size() - 1),
       "more data than the recorded size", text.size() - 1},
      {"fewer bytes than recorded", raw, textCrc, static_cast<uint32_t>(text.size() + 1), "fewer bytes", text.size()},
      {"CRC-32", raw, textCrc ^ 1, static_cast<uint32_t>(text.size()), "CRC-32", text.size()},
      {"stream cut short", raw.substr(0, raw.size() / 2), textCrc, static_cast<uint32_t>(text.size()),
       "data:", text.size()},
      {"not Deflate", std::string(40, '\xff'), textCrc, static_cast<uint32_t>(text.size()), "data:", text.size()},
  };
  for (const Case& c : cases) {
    Entry e;
    const std::string file = record("x.txt", c.raw, c.crc, c.size, e);
    std::string data;
    size_t largest = 0;
    Error err = stream(e, file, data, largest);
    // Checked for refused entries too: the limit on what is handed out must hold before the error
    // is known.
    EXPECT_LE(data.size(), c.most) << c.name;
    EXPECT_LE(largest, ENTRY_PIECE_NBYTES) << c.name;
    if (c.reason == nullptr) {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
      // The size is enough here, since the content was already compared with the CRC-32.
      EXPECT_EQ(data.size(), c.size) << c.name;
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_NE(err.Text().find(c.reason), std::string::npos) << c.name << ": " << err.Text();
    }
  }
}

TEST(StreamEntry, ErrorOfTheReceiverStopsTheReading) {
  std::string raw;
  const std::string text(300000, 'a');
  ASSERT_TRUE(deflate_codec::DeflateAll(6, text.data(), text.size(), raw));
  Entry e;
  const std::string file =
      record("x", raw, deflate_codec::Crc32(0, text.data(), text.size()), static_cast<uint32_t>(text.size()), e);
  EntryScratch s;
  int calls = 0;
  // The receiver fails on its first piece. Its own error must come back with the text unchanged,
  // and it must not be called again.
  Error err = StreamEntry(e, readerOf(file), s, [&](std::string_view) -> Error {
    ++calls;
    return Error("enough");
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "enough");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zip
