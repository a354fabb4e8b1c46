#include "formats/zip/zip_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/zip/zip_writer.hpp"
#include "tests/support/zip_layout_reader.hpp"

namespace {

uint64_t le(const std::string& b, size_t off, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(off + static_cast<size_t>(i)));
  return v;
}

constexpr uint64_t M = 0xFFFFFFFF;
constexpr uint64_t G4 = uint64_t{1} << 32;

// The ZIP64 decisions of one entry at the edges of the 32-bit fields: sizes
// decide the descriptor's width and version 45; sizes or offset decide the
// ZIP64 field; the offset field saturates only for a large offset.
TEST(ZipRecords, Zip64FieldsOfOneEntryAtTheThresholds) {
  struct Case {
    uint64_t compressed, uncompressed, offset;
    bool bigSizes, extra;
  };
  const Case cases[] = {
      {M - 1, M - 1, M - 1, false, false},  // every field just fits
      {10, M, 0, true, true},               // uncompressed size at the mark
      {M, 5, 100, true, true},              // compressed size at the mark
      {10, 20, M, false, true},             // offset at the mark
      {10, 20, G4 + 5, false, true},        // offset past 4 GiB
      {G4, 2 * G4 + 3, G4, true, true},     // all of them
      {0, 0, 0, false, false},              // empty entry at the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.compressed) + " " + std::to_string(c.uncompressed) + " " + std::to_string(c.offset));
    EXPECT_EQ(zip::HasZip64Sizes(c.compressed, c.uncompressed), c.bigSizes);

    std::string dd;
    zip::AppendDataDescriptor(dd, 0xA1B2C3D4, c.compressed, c.uncompressed);
    ASSERT_EQ(dd.size(), c.bigSizes ? 24u : 16u);
    EXPECT_EQ(le(dd, 0, 4), 0x08074b50u);
    EXPECT_EQ(le(dd, 4, 4), 0xA1B2C3D4u);
    const int w = c.bigSizes ? 8 : 4;
    EXPECT_EQ(le(dd, 8, w), c.compressed);
    EXPECT_EQ(le(dd, 8 + static_cast<size_t>(w), w), c.uncompressed);

    zip::CentralRecord rec;
    rec.crc = 0xA1B2C3D4;
    rec.compressedSize = c.compressed;
    rec.uncompressedSize = c.uncompressed;
    rec.localHeaderOffset = c.offset;
    rec.flags = 0x0008;
    std::string ch;
    zip::AppendCentralHeader(ch, rec, "qr/1/a.png");
    ASSERT_EQ(ch.size(), 46u + 10 + (c.extra ? 28 : 0));
    EXPECT_EQ(le(ch, 0, 4), 0x02014b50u);
    EXPECT_EQ(le(ch, 4, 2), 20u);
    EXPECT_EQ(le(ch, 6, 2), c.bigSizes ? 45u : 20u);
    EXPECT_EQ(le(ch, 8, 2), 0x0008u);
    EXPECT_EQ(le(ch, 16, 4), 0xA1B2C3D4u);
    EXPECT_EQ(le(ch, 20, 4), c.extra ? M : c.compressed);
    EXPECT_EQ(le(ch, 24, 4), c.extra ? M : c.uncompressed);
    EXPECT_EQ(le(ch, 28, 2), 10u);
    EXPECT_EQ(le(ch, 30, 2), c.extra ? 28u : 0u);
    EXPECT_EQ(le(ch, 42, 4), c.offset >= M ? M : c.offset);
    EXPECT_EQ(ch.substr(46, 10), "qr/1/a.png");
    if (c.extra) {
      EXPECT_EQ(le(ch, 56, 2), 1u);
      EXPECT_EQ(le(ch, 58, 2), 24u);
      EXPECT_EQ(le(ch, 60, 8), c.uncompressed);
      EXPECT_EQ(le(ch, 68, 8), c.compressed);
      EXPECT_EQ(le(ch, 76, 8), c.offset);
    }
  }
}

std::string bytesOf(std::initializer_list<uint64_t> values, std::initializer_list<int> widths) {
  std::string b;
  auto w = widths.begin();
  for (uint64_t v : values) {
    for (int k = 0; k < *w; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    ++w;
  }
  return b;
}

// The local header byte for byte: a name without bit 11 (ASCII, or bytes of
// another code page) has no extra field, exactly as before the Unicode Path
// field existed; a name with bit 11 has that field and nothing else.
TEST(ZipRecords, LocalHeaderCarriesTheUnicodePathFieldWithBit11Only) {
  struct Case {
    std::string name;
    uint16_t flags;
  };
  const Case cases[] = {{"qr/1/a.png", 0x0008}, {"qr/1/caf\xe9.png", 0x0008}, {"qr/1/\xe4\xb8\xad.png", 0x0808}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool utf8 = c.flags == 0x0808;
    const size_t extra = utf8 ? 9 + c.name.size() : 0;
    std::string want =
        bytesOf({0x04034b50, 20, c.flags, 8, 0, 0, 0, 0, 0, c.name.size(), extra}, {4, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2}) +
        c.name;
    if (utf8) want += bytesOf({0x7075, 5 + c.name.size(), 1, zip_test::SlowCrc32(c.name)}, {2, 2, 1, 4}) + c.name;
    std::string got;
    zip::AppendLocalHeader(got, c.name, c.flags);
    EXPECT_EQ(got, want);
  }
}

// In the central record the ZIP64 field keeps its place right after the name
// and the Unicode Path field follows it; the extra length counts both.
TEST(ZipRecords, CentralHeaderPutsTheUnicodePathFieldAfterTheZip64Field) {
  const std::string name = "qr/1/\xe7\xbc\x96\xe7\xa0\x81.png";
  for (uint64_t offset : {uint64_t{100}, G4 + 9}) {
    SCOPED_TRACE(offset);
    zip::CentralRecord rec;
    rec.crc = 0x01020304;
    rec.compressedSize = 7;
    rec.uncompressedSize = 9;
    rec.localHeaderOffset = offset;
    rec.flags = 0x0808;
    std::string ch;
    zip::AppendCentralHeader(ch, rec, name);
    const bool z64 = offset >= M;
    const size_t n = name.size();
    ASSERT_EQ(ch.size(), 46 + n + (z64 ? 28 : 0) + 9 + n);
    EXPECT_EQ(le(ch, 30, 2), (z64 ? 28 : 0) + 9 + n);
    EXPECT_EQ(ch.substr(46, n), name);
    size_t at = 46 + n;
    if (z64) {
      EXPECT_EQ(le(ch, at, 2), 1u);
      EXPECT_EQ(le(ch, at + 20, 8), offset);
      at += 28;
    }
    EXPECT_EQ(ch.substr(at), bytesOf({0x7075, 5 + n, 1, zip_test::SlowCrc32(name)}, {2, 2, 1, 4}) + name);
  }
}

// The end records at the edges: 65,535 entries, or a central directory whose
// size or offset reaches 0xFFFFFFFF, bring the ZIP64 record and locator and
// saturate all four fields of the end record.
TEST(ZipRecords, EndRecordsAtTheThresholds) {
  struct Case {
    uint64_t entries, cdSize, cdOffset;
    bool zip64;
  };
  const Case cases[] = {
      {0, 0, 0, false}, {65534, M - 1, M - 1, false}, {65535, 100, 200, true}, {1, M, 0, true},
      {1, 46, M, true}, {3, 150, G4 + 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " " + std::to_string(c.cdSize) + " " + std::to_string(c.cdOffset));
    const uint64_t endOffset = c.cdOffset + c.cdSize;
    std::string b;
    zip::AppendEndRecords(b, c.entries, c.cdSize, c.cdOffset, endOffset);
    ASSERT_EQ(b.size(), c.zip64 ? 56u + 20 + 22 : 22u);
    size_t e = 0;
    if (c.zip64) {
      EXPECT_EQ(le(b, 0, 4), 0x06064b50u);
      EXPECT_EQ(le(b, 4, 8), 44u);
      EXPECT_EQ(le(b, 12, 2), 45u);
      EXPECT_EQ(le(b, 14, 2), 45u);
      EXPECT_EQ(le(b, 16, 4), 0u);
      EXPECT_EQ(le(b, 20, 4), 0u);
      EXPECT_EQ(le(b, 24, 8), c.entries);
      EXPECT_EQ(le(b, 32, 8), c.entries);
      EXPECT_EQ(le(b, 40, 8), c.cdSize);
      EXPECT_EQ(le(b, 48, 8), c.cdOffset);
      EXPECT_EQ(le(b, 56, 4), 0x07064b50u);
      EXPECT_EQ(le(b, 60, 4), 0u);
      EXPECT_EQ(le(b, 64, 8), endOffset);
      EXPECT_EQ(le(b, 72, 4), 1u);
      e = 76;
    }
    EXPECT_EQ(le(b, e, 4), 0x06054b50u);
    EXPECT_EQ(le(b, e + 4, 2), 0u);
    EXPECT_EQ(le(b, e + 6, 2), 0u);
    EXPECT_EQ(le(b, e + 8, 2), c.zip64 ? 0xFFFFu : c.entries);
    EXPECT_EQ(le(b, e + 10, 2), c.zip64 ? 0xFFFFu : c.entries);
    EXPECT_EQ(le(b, e + 12, 4), c.zip64 ? M : c.cdSize);
    EXPECT_EQ(le(b, e + 16, 4), c.zip64 ? M : c.cdOffset);
    EXPECT_EQ(le(b, e + 20, 2), 0u);
  }
}

}  // namespace
