#pragma once

#include <string>
#include <string_view>

// Quotes a text the way the option parser's messages show values: in double
// quotes, a backslash before '"' and '\', escapes (\a \b \f \n \r \t \v,
// \xNN, \uNNNN, \UNNNNNNNN) for control characters, non-printable characters
// and bytes that are not valid UTF-8; printable characters, Chinese ones
// included, stay as they are.
std::string QuoteText(std::string_view text);
