#pragma once

#include <string>
#include <string_view>

// Folds a UTF-8 name the way a case-insensitive file system compares names:
// every character mapped to its simple upper case, one to one, without
// normalisation ("ß" stays, "é" becomes "É"). Windows builds map every
// character through the system's upper-case table (text that is not UTF-8
// folds the way the system would store it, with U+FFFD for bad bytes); other
// builds map the ASCII letters only and keep every other byte.
std::string FoldNameCase(std::string_view name);

// The name a file made under the UTF-8 name is listed back with: Windows
// keeps names in UTF-16, so bytes that are not UTF-8 come back as U+FFFD
// (as the conversion of every path makes them); other builds keep the bytes.
std::string StoredFileName(std::string_view name);
