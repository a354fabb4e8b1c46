/*
 * Runs tables of byte strings through the cell text functions and compares the results with values
 * written by hand. One group checks where a text is cut at 32767 UTF-16 units, another which bytes
 * the escaping writes and that they stay within the stated room. The test of which texts a cell
 * can carry is also held against the escaping itself, by counting replacement characters before
 * and after. Small helpers build long inputs, run the writer into a buffer sized beforehand, and
 * do that counting.
 */
#include "formats/xlsx/cell_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/xlsx/xlsx_writer.hpp"

namespace xlsx {
namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// U+FFFD, 3 bytes: what AppendCellText writes in place of a character or byte that the part can't
// hold.
const std::string FFFD = "\xEF\xBF\xBD";
const std::string HAN = "\xE4\xB8\xAD";       // U+4E2D: 3 bytes, one UTF-16 unit
const std::string GRIN = "\xF0\x9F\x98\x80";  // U+1F600: 4 bytes, two UTF-16 units

TEST(CellLimitBytes, CutsAtTheCellLimitOnCharacterBoundaries) {
  struct Case {
    const char* what;
    std::string text;
    // Bytes to keep, not units: 32767 Chinese characters are 32767 units but 98301 bytes.
    size_t want;
  };
  // A pair takes two units and is never split. 16383 pairs make 32766 units, so one letter more
  // fills the cell exactly; after 32766 letters one unit is left, too little for a pair, and the
  // cut falls before it.
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"ascii at the limit", std::string(32767, 'a'), 32767},
      {"ascii one over", std::string(32768, 'a'), 32767},
      {"ascii far over", std::string(100000, 'a'), 32767},
      {"chinese at the limit", repeat(HAN, 32767), 3 * 32767},
      {"chinese one over", repeat(HAN, 32768), 3 * 32767},
      {"pairs one unit under", repeat(GRIN, 16383), 4 * 16383},
      // (append: g++ 12 warns falsely, -Wrestrict, on "a" + a temporary string here)
      {"pairs exactly at the limit", std::string("a").append(repeat(GRIN, 16383)), 1 + 4 * 16383},
      {"a pair would cross the limit", std::string(32766, 'a') + GRIN, 32766},
      {"a pair after a full cell", repeat(GRIN, 16383) + "a" + GRIN, 4 * 16383 + 1},
      {"chinese then a pair that would cross", repeat(HAN, 32766) + GRIN, 3 * 32766},
      {"bad bytes count one each", std::string(40000, '\xFF'), 32767},
      {"truncated sequence: each byte its own character", std::string(32766, 'a') + "\xE4\xB8", 32767},
      {"mixed, whole text fits", std::string(32766, 'a') + HAN, 32766 + 3},
      {"mixed, one over", std::string(32766, 'a') + HAN + HAN, 32766 + 3},
  };
  for (const Case& c : cases) {
    size_t got = CellLimitBytes(c.text);
    EXPECT_EQ(got, c.want) << c.what;
    // A text cut to the limit fits as it is.
    EXPECT_EQ(CellLimitBytes(std::string_view(c.text).substr(0, got)), got) << c.what;
  }
}

std::string escaped(std::string_view text) {
  // AppendCellText gets a bare pointer and no length, so the buffer must hold the worst case
  // before the call. The end pointer it returns tells how much of it to keep.
  std::string out(MAX_ESCAPED_BYTES_PER_BYTE * text.size(), '\0');
  out.resize(static_cast<size_t>(AppendCellText(text, out.data()) - out.data()));
  return out;
}

TEST(AppendCellText, EscapesWhatXmlAndReadersWouldAlter) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Each byte of a malformed sequence becomes its own U+FFFD, so an encoded surrogate gives three,
  // while the well-formed U+FFFE gives one for its three bytes. An underscore is escaped where it
  // begins a full pattern of small x, four hex digits and a closing underscore, which readers
  // would decode. In _x0041_x0042_ the middle underscore closes one pattern and opens the next, so
  // it is escaped too.
  const std::vector<Case> cases = {
      {"ABC123", "ABC123"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d\"e'f"},
      {"\t\n", "\t\n"},
      {"a\rb", "a&#13;b"},
      {std::string("a\0b", 3), "a" + FFFD + "b"},
      {"\x01\x1F", FFFD + FFFD},
      {"\x7F", "\x7F"},
      {"\xC2\x85", "\xC2\x85"},  // U+0085 is allowed in XML 1.0
      {HAN + GRIN, HAN + GRIN},
      {"\xFF", FFFD},
      {"\x80", FFFD},
      {"\xC0\x80", FFFD + FFFD},
      {"x\xE4\xB8", "x" + FFFD + FFFD},
      {"\xED\xA0\x80", FFFD + FFFD + FFFD},
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF", FFFD + "|" + FFFD},
      {FFFD, FFFD},
      {"AB_x0041_", "AB_x005F_x0041_"},
      {"_x00aF_", "_x005F_x00aF_"},
      {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
      {"__x0041_", "__x005F_x0041_"},
      {"_x005F_", "_x005F_x005F_"},
      {"_X0041_", "_X0041_"},
      {"_x004_", "_x004_"},
      {"_x00G1_", "_x00G1_"},
      {"_x0041", "_x0041"},
      {"a_b_", "a_b_"},
      {"&_x0041_<", "&amp;_x005F_x0041_&lt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.text), c.want) << testing::PrintToString(c.text);
}

TEST(AppendCellText, WorstCasesFitTheStatedRoom) {
  // escaped() gives exactly the stated room; the sanitizer builds catch a
  // write past it.
  for (std::string_view unit : {"&", "\r", "\xFF", "\x01", "_x0041_", "_x0041"}) {
    // Repeating _x0041 makes each copy but the last a full pattern, closed by the underscore of
    // the next copy, and its 6 bytes grow to 12. An & or a \r grows from 1 byte to 5.
    std::string text = repeat(unit, 1000);
    EXPECT_LE(escaped(text).size(), MAX_ESCAPED_BYTES_PER_BYTE * text.size()) << unit;
  }
  EXPECT_EQ(escaped(repeat("_x0041_", 3)), repeat("_x005F_x0041_", 3));
}

size_t replacements(std::string_view text) {
  size_t n = 0;
  // Steps past all three bytes of a match before searching on, so adjacent replacement characters
  // are counted one by one.
  for (size_t at = text.find(FFFD); at != std::string_view::npos; at = text.find(FFFD, at + FFFD.size())) ++n;
  return n;
}

TEST(CellCarries, FalseExactlyWhenTheWriterPutsInAReplacementCharacter) {
  struct Case {
    std::string text;
    bool want;
  };
  // The false cases are of two kinds: characters XML 1.0 does not allow, such as NUL and U+FFFE,
  // and bytes that are not well-formed UTF-8. Escaping alone does not make a text false, since
  // readers undo it.
  const std::vector<Case> cases = {
      {"", true},
      {"P-A001", true},
      {"a&b<c>d_x0041_", true},
      {"\t", true},
      {"a\rb", true},  // written as "&#13;", read back as it was
      {"\x7F\xC2\x85", true},
      {HAN + GRIN + FFFD, true},  // a U+FFFD of the text itself is carried
      {std::string("a\0b", 3), false},
      {"c\x01d", false},
      {"\x1F", false},
      {"caf\xE9", false},           // Latin-1
      {"\xB1\xE0\xC2\xEB", false},  // GBK
      {"x\xE4\xB8", false},         // a cut sequence
      {"\xC0\x80", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"ok\xEF\xBF\xBE", false},    // U+FFFE
      {std::string(1000, 'a') + "\xFF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellCarries(c.text), c.want) << testing::PrintToString(c.text);
    // The same answer as the writer's: no U+FFFD beyond the text's own.
    EXPECT_EQ(CellCarries(c.text), replacements(escaped(c.text)) == replacements(c.text))
        << testing::PrintToString(c.text);
  }
}

TEST(NeedsSpacePreserve, LeadingOrTrailingWhiteSpace) {
  struct Case {
    std::string text;
    bool want;
  };
  // White space counts at either end but not inside. A leading \r counts too, although
  // AppendCellText writes it as a character reference.
  const std::vector<Case> cases = {
      {"", false},   {"a", false},  {"a b", false}, {" a", true}, {"a ", true},
      {"\ta", true}, {"a\n", true}, {"\ra", true},  {" ", true},  {"a\tb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsSpacePreserve(c.text), c.want) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace xlsx
