#pragma once

// Cell text as it goes into the XML of a workbook: UTF-8 checking (through
// text/utf8.hpp), character counting and escaping.

#include <cstddef>
#include <string_view>

namespace xlsx {

// The most bytes AppendCellText writes for one byte of input: an underscore
// that starts an escape-like run becomes "_x005F_" (7 bytes); nothing else
// grows more ("&amp;" 5, "&#13;" 5, U+FFFD 3 for one bad byte).
inline constexpr size_t MAX_ESCAPED_BYTES_PER_BYTE = 7;

// Writes text as the content of a <t> element at out and returns the end of
// what was written; out must have room for MAX_ESCAPED_BYTES_PER_BYTE *
// text.size() bytes.
// - &, < and > become entity references; a carriage return becomes "&#13;"
//   (a literal one would be read back as a line feed).
// - Each byte that does not belong to a well-formed UTF-8 sequence, each C0
//   control other than tab, line feed and carriage return, and U+FFFE and
//   U+FFFF (none of which XML can carry) become U+FFFD.
// - An underscore that starts "_xHHHH_" (a lowercase x, four hex digits of
//   either case, an underscore) is written as "_x005F_", the spreadsheet
//   escape of the underscore itself, so that readers, which decode "_xHHHH_"
//   in cell text, show the original text.
char* AppendCellText(std::string_view text, char* out);

// True when AppendCellText writes every character of text as it is (plain or
// escaped): no byte of it becomes U+FFFD, so a reader gets the same bytes
// back. False for bytes that are not UTF-8, C0 controls other than tab, line
// feed and carriage return, U+FFFE and U+FFFF.
bool CellCarries(std::string_view text);

// True when the text starts or ends with white space (space, tab, line feed,
// carriage return), which readers drop unless <t> carries xml:space="preserve".
bool NeedsSpacePreserve(std::string_view text);

}  // namespace xlsx
