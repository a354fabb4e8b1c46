/*
 * Turns an argument list into values written straight into the variables that an option table
 * points to, and renders that table as usage text. ParseFlags walks the arguments once, looks each
 * name up in the table and stores its value before moving on, so a failure leaves the options
 * before it already set. Integer values pass through ParseInteger, whose reason becomes part of
 * the error message. An entry must have one of its three pointers set, since the code tests two of
 * them and then dereferences the third.
 */
#include "cli/flags.hpp"

#include <algorithm>
#include <array>

#include "build_info.hpp"
#include "text/quote.hpp"

namespace {

const FlagDef* findOption(const std::vector<FlagDef>& defs, std::string_view name) {
  for (const FlagDef& d : defs) {
    if (name == d.name) return &d;
  }
  return nullptr;
}

// A digit's value, or NOT_A_DIGIT: more than any base takes.
constexpr int NOT_A_DIGIT = 99;

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return NOT_A_DIGIT;
}

}  // namespace

// value is written only on success; on failure just reason changes.
bool ParseInteger(std::string_view text, int64_t& value, std::string& reason) {
  auto fail = [&](const char* why) {
    reason = "ParseInt: parsing " + QuoteText(text) + ": " + why;
    return false;
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return fail("invalid syntax");
  unsigned base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
    if (s.empty()) return fail("invalid syntax");
  } else if (s[0] == '0') {
    base = 8;
    s.remove_prefix(1);  // "0" alone is zero
  }
  // Largest magnitude: 2^63 for a negative value, 2^63 - 1 otherwise.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d = static_cast<unsigned>(digitValue(c));
    if (d >= base) return fail("invalid syntax");
    // Tests for overflow before it can happen. With limit 9223372036854775807 and n =
    // 922337203685477580, a last digit 7 gives (limit - 7) / 10 = n and passes; 8 gives one less
    // and fails.
    if (n > (limit - d) / base) return fail("value out of range");
    n = n * base + d;
  }
  // Negating in unsigned arithmetic lets the magnitude 2^63 become the smallest int64_t, which
  // negating a signed value could not do without overflow.
  value = negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return true;
}

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " + build_info::VERSION + " (" + build_info::COMMIT + ")";
}

ParseOutcome ParseFlags(const std::vector<std::string>& args, const std::vector<FlagDef>& defs) {
  ParseOutcome out;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // empty, "-" or a plain word
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--": dropped, parsing ends
    ++i;
    std::string_view rest = std::string_view(arg).substr(dashes);
    // Rejects "---x", "-=x" and "--=x", so the name below has at least one character.
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
      out.status = ParseStatus::Failed;
      out.message = "bad flag syntax: " + arg;
      return out;
    }
    std::string_view name = rest;
    bool hasValue = false;
    std::string value;
    // Splits at the first "=", so "-prefix=a=b" gives the name "prefix" and the value "a=b".
    size_t eq = rest.find('=', 1);
    if (eq != std::string_view::npos) {
      name = rest.substr(0, eq);
      value = std::string(rest.substr(eq + 1));
      hasValue = true;
    }
    const FlagDef* def = findOption(defs, name);
    // The table comes first: help and version are built in only as long as no entry bears that
    // name.
    if (def == nullptr) {
      if (name == "help" || name == "h") {
        out.status = ParseStatus::Help;
        return out;
      }
      if (name == "version") {
        out.status = ParseStatus::Version;
        return out;
      }
      out.status = ParseStatus::Failed;
      out.message = "flag provided but not defined: -" + std::string(name);
      return out;
    }
    // A switch does not take the next argument. In "-name false" the word "false" is a plain word,
    // which ends parsing with the switch set to true.
    if (def->boolValue != nullptr) {
      if (!hasValue || value == "true" || value == "1") {
        *def->boolValue = true;
      } else if (value == "false" || value == "0") {
        *def->boolValue = false;
      } else {
        out.status = ParseStatus::Failed;
        out.message = "invalid boolean value " + QuoteText(value) + " for -" + std::string(name);
        return out;
      }
      continue;
    }
    if (!hasValue) {
      if (i >= args.size()) {
        out.status = ParseStatus::Failed;
        out.message = "flag needs an argument: -" + std::string(name);
        return out;
      }
      // The next argument is taken whatever it looks like, so "-count -5" gives -5.
      value = args[i++];
    }
    if (def->textValue != nullptr) {
      *def->textValue = value;
    } else {
      int64_t v = 0;
      std::string reason;
      if (!ParseInteger(value, v, reason)) {
        out.status = ParseStatus::Failed;
        out.message = "invalid value " + QuoteText(value) + " for flag -" + std::string(name) + ": " + reason;
        return out;
      }
      *def->intValue = v;
    }
  }
  return out;
}

std::string FlagUsage(std::string_view programPath, const std::vector<FlagDef>& defaults) {
  std::string text = "Usage of " + std::string(programPath) + ":\n";
  std::vector<const FlagDef*> sorted;
  for (const FlagDef& d : defaults) sorted.push_back(&d);
  // Comparing through string_view orders by the characters; comparing two const char* would order
  // by address.
  std::sort(sorted.begin(), sorted.end(),
            [](const FlagDef* a, const FlagDef* b) { return std::string_view(a->name) < b->name; });
  for (const FlagDef* d : sorted) {
    text += "  -";
    text += d->name;
    if (d->boolValue == nullptr) text += d->intValue != nullptr ? " int" : " string";
    text += "\n    \t";
    text += d->help;
    if (d->boolValue != nullptr) {
      if (*d->boolValue) text += " (default true)";
    } else if (d->intValue != nullptr) {
      if (*d->intValue != 0) text += " (default " + std::to_string(*d->intValue) + ")";
    } else if (!d->textValue->empty()) {
      text += " (default " + QuoteText(*d->textValue) + ")";
    }
    text += "\n";
  }
  return text;
}
