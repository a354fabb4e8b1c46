#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The option parser both programs use, over a table of options. Options
// take one or two leading dashes, a value attached with "=" or in the next
// argument, and the last occurrence wins. Parsing ends at a plain word, "-"
// or "--".

// Help: "-help" or "-h"; Version: "-version" (each with one or two dashes,
// with or without an attached value), which ends parsing where it stands.
enum class ParseStatus { Ok, Help, Version, Failed };

struct ParseOutcome {
  ParseStatus status = ParseStatus::Ok;
  std::string message;  // for Failed: the complaint, without line break
};

// The line "-version" prints for a program ("qrbatch", "qrbatch-verify"):
// "<program> VERSION (COMMIT)", VERSION from project() in CMakeLists.txt,
// COMMIT git's abbreviated hash of the commit built ("unknown" outside a
// checkout).
std::string VersionLine(std::string_view program);

// One option of a table: it names the variable its value goes to, an
// integer, a text or a switch.
struct FlagDef {
  const char* name;
  const char* help;
  int64_t* intValue = nullptr;       // integer options
  std::string* textValue = nullptr;  // text options
  bool* boolValue = nullptr;         // switches: "-name" alone sets true; "-name=false" sets false
};

// Parses args with the rules above, setting the options' variables.
ParseOutcome ParseFlags(const std::vector<std::string>& args, const std::vector<FlagDef>& defs);

// The usage text of a table whose variables hold the default values
// (every line ends in "\n"; programPath is argument zero): the options
// sorted by name, a default shown when it is not 0 or empty.
std::string FlagUsage(std::string_view programPath, const std::vector<FlagDef>& defaults);

// Converts an integer option value: optional sign, then "0x"/"0X" + hex
// digits, or a leading "0" + octal digits, or decimal digits; it must fit a
// signed 64-bit integer. On failure returns false and sets reason to
// 'ParseInt: parsing "<value>": invalid syntax' or '... value out of range'.
bool ParseInteger(std::string_view text, int64_t& value, std::string& reason);
