/*
 * Builds workbooks row by row, makes the shared string part from them and reads it back through an
 * XML probe, so most checks concern what a reader sees rather than exact bytes. They cover the
 * order and counts of the entries, empty texts, escapes and preserved white space. The last test
 * makes the part in pieces with a cursor and requires the same bytes as the single call gives.
 */
#include "formats/xlsx/shared_strings_xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/xlsx/xml_probe.hpp"

namespace xlsx {
namespace {

using xlsx_test::CellTextOf;
using xlsx_test::FindElements;
using xlsx_test::OneElement;
using xlsx_test::XmlElement;

Workbook workbookOf(const std::vector<std::string>& texts) {
  Workbook wb;
  for (const std::string& t : texts) AppendRow(wb, t);
  return wb;
}

// The texts of the table as a reader shows them.
std::vector<std::string> tableTexts(const std::string& xml) {
  std::vector<std::string> texts;
  for (const XmlElement& si : FindElements(xml, "si")) texts.push_back(CellTextOf(si.inner));
  return texts;
}

TEST(SharedStringsXml, DistinctTextsOnceInOrderOfFirstAppearance) {
  // Of the seven rows two are empty, so five cells refer to the table; b and a each come twice,
  // which leaves three distinct texts.
  Workbook wb = workbookOf({"b", "a", "b", "", "c", "a", ""});
  std::string xml = SharedStringsXml(wb);
  EXPECT_EQ(tableTexts(xml), (std::vector<std::string>{"b", "a", "c"}));
  XmlElement sst = OneElement(xml, "sst");
  EXPECT_EQ(sst.attrs["count"], "5") << "cells that refer to the table";
  EXPECT_EQ(sst.attrs["uniqueCount"], "3");
}

TEST(SharedStringsXml, EmptyTextsMakeNoEntries) {
  std::string xml = SharedStringsXml(workbookOf({"", ""}));
  EXPECT_TRUE(FindElements(xml, "si").empty());
  XmlElement sst = OneElement(xml, "sst");
  EXPECT_EQ(sst.attrs["count"], "0");
  EXPECT_EQ(sst.attrs["uniqueCount"], "0");
}

TEST(SharedStringsXml, ReadersSeeEveryTextAsListed) {
  const std::string FFFD = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string seen;  // what a reader of the part shows
    bool preserve;     // <t xml:space="preserve">
  };
  // The texts must all differ and none may be empty: a repeated or empty one would add no entry,
  // and entry i would no longer belong to case i.
  const std::vector<Case> cases = {
      {"00123", "00123", false},
      {"P-\xE4\xB8\xAD\xE6\x96\x87", "P-\xE4\xB8\xAD\xE6\x96\x87", false},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
      {"a&b<c>d\"e'", "a&b<c>d\"e'", false},
      {"  pad  ", "  pad  ", true},
      {"\tlead", "\tlead", true},
      {"trail\n", "trail\n", true},
      {"a\tb\nc\rd", "a\tb\nc\rd", false},
      {"x\x01y", "x" + FFFD + "y", false},
      {"\xFF\xFE", FFFD + FFFD, false},
      {"\xEF\xBF\xBF", FFFD, false},
      {"AB_x0041_", "AB_x0041_", false},
      {"_x005f__x0041_x", "_x005f__x0041_x", false},
  };
  Workbook wb;
  for (const Case& c : cases) AppendRow(wb, c.text);
  std::string xml = SharedStringsXml(wb);
  std::vector<XmlElement> sis = FindElements(xml, "si");
  ASSERT_EQ(sis.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    XmlElement t = OneElement(sis[i].inner, "t");
    EXPECT_EQ(CellTextOf(t.inner), cases[i].seen) << testing::PrintToString(cases[i].text);
    // The count is asked first, so a missing attribute is never looked up by its key.
    EXPECT_EQ(t.attrs.count("xml:space") == 1 && t.attrs["xml:space"] == "preserve", cases[i].preserve)
        << testing::PrintToString(cases[i].text);
  }
}

TEST(SharedStringsXml, LongTextsAndPiecesOfAnySize) {
  // A full cell of the widest escapes next to short texts.
  std::string wide;
  // 32767 / 7 is 4681 without remainder, so the text is exactly 32767 characters long. Each copy
  // grows from 7 bytes to 13 when written.
  for (int i = 0; i < 32767 / 7; ++i) wide += "_x0041_";
  Workbook wb = workbookOf({"a", wide, "b", std::string(32767, '&'), "c"});
  std::string whole = SharedStringsXml(wb);
  EXPECT_EQ(tableTexts(whole), (std::vector<std::string>{"a", wide, "b", std::string(32767, '&'), "c"}));
  // The cursor carries the position between calls, and the loop relies on each call moving it
  // until done is set. Pieces of 1 and 50 bytes are far smaller than the long entries, whose
  // escaped texts take 60853 and 163835 bytes; 1 MiB is more than the whole part.
  for (size_t piece : {size_t(1), size_t(50), size_t(1) << 20}) {
    std::string joined;
    PartCursor cur;
    while (!cur.done) AppendSharedStringsPiece(wb, cur, piece, joined);
    EXPECT_EQ(joined, whole) << "piece " << piece;
  }
}

}  // namespace
}  // namespace xlsx
