#include "text/quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QuoteText, EscapesWhatIsNotPrintable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\0\x01\x7f", 3), "\"\\x00\\x01\\x7f\""},
      {"二维码", "\"二维码\""},
      {"\xff\xfe", "\"\\xff\\xfe\""},
      {"\xe4\xb8", "\"\\xe4\\xb8\""},                // cut-off character
      {"\xc0\xaf", "\"\\xc0\\xaf\""},                // overlong form
      {"\xc2\x85", "\"\\u0085\""},                   // C1 control
      {"\xc2\xa0", "\"\\u00a0\""},                   // no-break space
      {"\xe3\x80\x80", "\"\\u3000\""},               // ideographic space
      {"\xef\xbb\xbf", "\"\\ufeff\""},               // byte-order mark
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji is printable
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},       // private use plane
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(QuoteText(in), want);
}

// Valid UTF-8 without control characters stays; what a line cannot carry is
// escaped as QuoteText escapes it, with no quotes added.
TEST(ConsoleText, EscapesOnlyBytesThatAreNotUtf8AndControlCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"open /in/a b.txt: No such file", "open /in/a b.txt: No such file"},
      {"a\"b\\c", "a\"b\\c"},  // quotes and backslashes (Windows paths) stay
      {"源文件 D:\\data\\编码.txt", "源文件 D:\\data\\编码.txt"},
      {"\xe3\x80\x80\xc2\xa0\xef\xbb\xbf", "\xe3\x80\x80\xc2\xa0\xef\xbb\xbf"},  // printable or not, no control
      {"/in/caf\xe9.txt", "/in/caf\\xe9.txt"},                                   // Latin-1
      {"/in/\xb1\xe0\xc2\xeb.txt", "/in/\\xb1\\xe0\\xc2\\xeb.txt"},              // GBK
      {"\xe4\xb8", "\\xe4\\xb8"},                                                // cut-off character
      {"a\nb\tc\r", "a\\nb\\tc\\r"},
      {std::string("\0\x01\x7f", 3), "\\x00\\x01\\x7f"},
      {"\xc2\x85", "\\u0085"},  // C1 control
      {"chunk \xff\xfe"
       "DR: CRC-32 does not match",
       "chunk \\xff\\xfeDR: CRC-32 does not match"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ConsoleText(in), want) << QuoteText(in);
}

}  // namespace
