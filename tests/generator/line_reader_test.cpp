/*
 * Checks how a byte stream is cut into lines: what ends a line, which bytes are dropped, how long
 * a line may be and which status ends the reading. Most tests go through readAll, which sets up a
 * fresh reader over an in-memory string and pulls lines until the status is no longer Line. The
 * file test drives the reader itself, over an open handle. Expected lines are compared byte for
 * byte, so a leftover carriage return or byte order mark fails the test.
 */
#include "generator/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Read {
  std::vector<std::string> lines;
  LineStatus last;
  // Taken from the reader when it stopped; after TooLong it is the number of the refused line,
  // which is not in lines.
  uint64_t lastLineNumber;
};

Read readAll(const std::string& bytes) {
  LineReader r;
  InitLineReader(r, ByteSource{nullptr, "mem", bytes});
  Read out;
  std::string_view line;
  for (;;) {
    LineStatus st = NextLine(r, line);
    if (st != LineStatus::Line) {
      out.last = st;
      out.lastLineNumber = r.lineNumber;
      return out;
    }
    // Copied into an owning string, because the view must not outlive the reader, which is local
    // to this function.
    out.lines.emplace_back(line);
  }
}

struct Case {
  std::string bytes;
  std::vector<std::string> lines;
  LineStatus last;
};

TEST(LineReader, LineRules) {
  // One "\r" is dropped before "\n" or at the end of the input, so "a\r\r\n" keeps its first one.
  // A byte order mark goes only when complete and at the very start. Some literals are split
  // because a hex escape would otherwise swallow a following hex digit such as the A of "A001".
  const std::vector<Case> cases = {
      {"", {}, LineStatus::End},
      {"\n", {""}, LineStatus::End},
      {"a", {"a"}, LineStatus::End},
      {"a\n", {"a"}, LineStatus::End},
      {"a\nb", {"a", "b"}, LineStatus::End},
      {"a\r\nb\r\n", {"a", "b"}, LineStatus::End},
      {"a\r\nb\r", {"a", "b"}, LineStatus::End},
      {"a\r\r\n", {"a\r"}, LineStatus::End},
      {"a\rb\n", {"a\rb"}, LineStatus::End},
      {"\r", {""}, LineStatus::End},
      {"\n\n\n", {"", "", ""}, LineStatus::End},
      {"\xEF\xBB\xBF"
       "A001\nA002",
       {"A001", "A002"},
       LineStatus::End},
      {"\xEF\xBB\xBF", {}, LineStatus::End},
      {"x\n\xEF\xBB\xBF"
       "y",
       {"x", "\xEF\xBB\xBFy"},
       LineStatus::End},
      {"\xEF\xBB"
       "A",
       {"\xEF\xBB"
        "A"},
       LineStatus::End},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}, LineStatus::End},
      {" spaced \t\n", {" spaced \t"}, LineStatus::End},
  };
  for (const auto& c : cases) {
    Read got = readAll(c.bytes);
    EXPECT_EQ(got.lines, c.lines) << "bytes: " << c.bytes;
    EXPECT_EQ(got.last, c.last) << "bytes: " << c.bytes;
  }
}

TEST(LineReader, LengthLimitIncludesLineBreak) {
  const std::string longest(MAX_LINE_BYTES - 1, 'x');  // plus "\n" is exactly the limit
  Read ok = readAll("a\n" + longest + "\nb\n");
  ASSERT_EQ(ok.lines.size(), 3u);
  EXPECT_EQ(ok.lines[1], longest);
  EXPECT_EQ(ok.last, LineStatus::End);

  // The same line with "\r\n" is one byte too long.
  Read crlf = readAll("a\n" + longest + "\r\nb\n");
  EXPECT_EQ(crlf.lines, std::vector<std::string>{"a"});
  EXPECT_EQ(crlf.last, LineStatus::TooLong);
  EXPECT_EQ(crlf.lastLineNumber, 2u);

  // A last line without a break must be shorter than the limit.
  Read lastOk = readAll("a\n" + longest);
  EXPECT_EQ(lastOk.lines.size(), 2u);
  Read lastLong = readAll("a\n" + std::string(MAX_LINE_BYTES, 'y'));
  EXPECT_EQ(lastLong.lines, std::vector<std::string>{"a"});
  EXPECT_EQ(lastLong.last, LineStatus::TooLong);

  // Nothing after an over-long line is returned.
  Read after = readAll(std::string(MAX_LINE_BYTES + 10, 'z') + "\nnext\n");
  EXPECT_TRUE(after.lines.empty());
  EXPECT_EQ(after.last, LineStatus::TooLong);
  EXPECT_EQ(after.lastLineNumber, 1u);
}

TEST(LineReader, ManyLinesAcrossBufferRefills) {
  std::string bytes;
  std::vector<std::string> want;
  for (int i = 0; i < 100000; ++i) {
    // Lengths vary so that breaks fall at many different offsets: i = 14 gives "P-110866q". The
    // largest product, 99999 * 7919, still fits a 32-bit int.
    std::string line = "P-" + std::to_string(i * 7919) + std::string(static_cast<size_t>(i % 13), 'q');
    want.push_back(line);
    bytes += line + (i % 3 == 0 ? "\r\n" : "\n");
  }
  Read got = readAll(bytes);
  EXPECT_EQ(got.lines, want);
  EXPECT_EQ(got.last, LineStatus::End);
}

TEST(LineReader, ReadsFromFile) {
  std::string path = testing::TempDir() + "qrbatch_line_reader.txt";
  const std::string content = "one\r\ntwo\n\nthree";
  ASSERT_FALSE(WriteWholeFile(path, content.data(), content.size()));
  FileHandle f;
  ASSERT_FALSE(OpenForRead(path, f));
  LineReader r;
  // The source holds a pointer to f, so f has to stay open until the last NextLine.
  InitLineReader(r, ByteSource{&f, path, {}});
  std::vector<std::string> got;
  std::string_view line;
  while (NextLine(r, line) == LineStatus::Line) got.emplace_back(line);
  (void)Close(f, path);  // only read
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "", "three"}));
}

}  // namespace
