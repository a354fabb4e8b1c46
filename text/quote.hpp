#pragma once

#include <string>
#include <string_view>

// Quotes a text the way the option parser's messages show values: in double
// quotes, a backslash before '"' and '\', escapes (\a \b \f \n \r \t \v,
// \xNN, \uNNNN, \UNNNNNNNN) for control characters, non-printable characters
// and bytes that are not valid UTF-8; printable characters, Chinese ones
// included, stay as they are.
std::string QuoteText(std::string_view text);

// A text as a console line may carry it: every line of standard output is
// UTF-8 and ends at its one "\n", while paths and names in messages come
// from the file system (and on Linux may be any bytes). Valid UTF-8 without
// control characters stays as it is; each byte that is not valid UTF-8 and
// each control character (C0, DEL, C1) is written as QuoteText writes it
// (\xff, \n, \t, \u0085), without quotes.
std::string ConsoleText(std::string_view text);
