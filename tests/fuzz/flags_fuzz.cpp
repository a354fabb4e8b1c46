// The option parser on arbitrary argument vectors (the input cut at NUL bytes,
// which no argument can hold). Never a crash; the outcome is values, a help or version
// request, or one of the four complaints in its exact shape. Integer values
// are checked against the C library's strtoll, and parsed values must come
// back unchanged when written out as options again.

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/options.hpp"
#include "fuzz_check.hpp"
#include "tests/support/utf8_encode.hpp"

namespace {

const char* const INT_NAMES[] = {"threadCount", "count", "taskId", "qrAmount"};
const char* const TEXT_NAMES[] = {"input", "prefix"};

bool isIntName(std::string_view n) {
  for (const char* k : INT_NAMES)
    if (n == k) return true;
  return false;
}

bool isName(std::string_view n) {
  for (const char* k : TEXT_NAMES)
    if (n == k) return true;
  return isIntName(n);
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The option text after one or two dashes ("--x" -> "x", "-x" -> "x").
std::string_view undashed(std::string_view arg) {
  if (arg.empty()) return arg;
  if (startsWith(arg, "--")) return arg.substr(2);
  return arg.substr(1);
}

// True when s is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += n;
  }
  return true;
}

// Decodes a Go-style quoted text; false when it is not one. Control bytes,
// DEL and bytes that are not UTF-8 must appear escaped, never raw.
bool unquote(std::string_view q, std::string& out) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"' || !validUtf8(q)) return false;
  q = q.substr(1, q.size() - 2);
  out.clear();
  auto hex = [](std::string_view h, uint32_t& v) {
    v = 0;
    for (char c : h) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + uint32_t(d);
    }
    return true;
  };
  for (size_t i = 0; i < q.size();) {
    unsigned char c = static_cast<unsigned char>(q[i]);
    if (c == '"') return false;
    if (c < 0x20 || c == 0x7F) return false;
    if (c != '\\') {
      out += char(c);
      ++i;
      continue;
    }
    if (i + 1 >= q.size()) return false;
    char e = q[i + 1];
    const char* simple = "abfnrtv\\\"";
    const char* value = "\a\b\f\n\r\t\v\\\"";
    if (const char* k = std::strchr(simple, e); k != nullptr && e != 0) {
      out += value[k - simple];
      i += 2;
      continue;
    }
    size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    uint32_t v = 0;
    if (digits == 0 || i + 2 + digits > q.size() || !hex(q.substr(i + 2, digits), v)) return false;
    if (e == 'x') {
      out += char(v);
    } else {
      if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
      test_support::AppendUtf8(out, v);
    }
    i += 2 + digits;
  }
  return true;
}

// The integer rule by way of strtoll: sign, "0x" hex, leading-0 octal or
// decimal, the whole text, no blanks. ERANGE on a text that strtoll reads
// only in part may be reported either way (which fault comes first is a
// matter of reading order).
void checkInteger(const std::string& text) {
  int64_t v = 0;
  std::string reason;
  bool ok = ParseInteger(text, v, reason);
  errno = 0;
  char* end = nullptr;
  long long want = std::strtoll(text.c_str(), &end, 0);
  bool range = errno == ERANGE;
  bool whole = !text.empty() && end == text.c_str() + text.size() && text.find('\0') == std::string::npos &&
               !std::isspace(static_cast<unsigned char>(text[0]));
  // strtoll takes "0x" alone as the 0 before the x; it must not be whole.
  if (ok) {
    FUZZ_CHECK(whole && !range && v == want, "accepted %s as %lld", text.c_str(), (long long)v);
    FUZZ_CHECK(reason.empty(), "reason set on success");
    return;
  }
  std::string head = "ParseInt: parsing ";
  FUZZ_CHECK(startsWith(reason, head), "reason %s", reason.c_str());
  bool syntax = reason.size() >= 16 && reason.compare(reason.size() - 16, 16, ": invalid syntax") == 0;
  bool outOfRange = reason.size() >= 20 && reason.compare(reason.size() - 20, 20, ": value out of range") == 0;
  FUZZ_CHECK(syntax || outOfRange, "reason %s", reason.c_str());
  std::string quoted = reason.substr(head.size(), reason.size() - head.size() - (syntax ? 16 : 20));
  std::string back;
  FUZZ_CHECK(unquote(quoted, back) && back == text, "quoted value %s", quoted.c_str());
  if (whole) {
    FUZZ_CHECK(range && outOfRange, "refused %s: %s", text.c_str(), reason.c_str());
  } else if (!range) {
    FUZZ_CHECK(syntax, "refused %s: %s", text.c_str(), reason.c_str());
  }
}

// True when args, parsed up to its end, could have made this complaint.
bool complaintFits(const std::vector<std::string>& args, const std::string& m) {
  for (const std::string& a : args) {
    if (m == "bad flag syntax: " + a) {
      std::string_view rest = undashed(a);
      return startsWith(a, "-") && (rest.empty() || rest[0] == '-' || rest[0] == '=');
    }
  }
  const std::string undefined = "flag provided but not defined: -";
  if (startsWith(m, undefined)) {
    std::string name = m.substr(undefined.size());
    if (isName(name) || name == "help" || name == "h" || name == "version" || name.empty()) return false;
    for (const std::string& a : args) {
      std::string_view rest = undashed(a);
      if (startsWith(a, "-") && (rest == name || startsWith(rest, name + "="))) return true;
    }
    return false;
  }
  const std::string needs = "flag needs an argument: -";
  if (startsWith(m, needs)) {
    std::string name = m.substr(needs.size());
    return isName(name) && !args.empty() && startsWith(args.back(), "-") && undashed(args.back()) == name;
  }
  const std::string invalid = "invalid value ";
  if (startsWith(m, invalid)) {
    // The quoted value ends at the first double quote without a backslash.
    size_t close = invalid.size() + 1;
    while (close < m.size() && m[close] != '"') close += m[close] == '\\' ? 2 : 1;
    if (close >= m.size() || m.compare(close, 12, "\" for flag -") != 0) return false;
    const size_t forFlag = close;
    std::string value;
    if (!unquote(m.substr(invalid.size(), forFlag + 1 - invalid.size()), value)) return false;
    size_t colon = m.find(": ", forFlag);
    if (colon == std::string::npos) return false;
    std::string name = m.substr(forFlag + 12, colon - forFlag - 12);
    if (!isIntName(name)) return false;
    int64_t v = 0;
    std::string reason;
    if (ParseInteger(value, v, reason) || m.substr(colon + 2) != reason) return false;
    for (size_t i = 0; i < args.size(); ++i) {
      std::string_view rest = undashed(args[i]);
      if (rest == name + "=" + value) return true;
      if (rest == name && i + 1 < args.size() && args[i + 1] == value) return true;
    }
    return false;
  }
  return false;
}

// The values written out as options, once each, in both spellings.
std::vector<std::string> writeOut(const Options& o) {
  return {"--threadCount=" + std::to_string(o.threadCount),
          "-input",
          o.inputFile,
          "-prefix=" + o.prefix,
          "-count",
          std::to_string(o.fileCount),
          "--taskId",
          std::to_string(o.taskId),
          "-qrAmount=" + std::to_string(o.qrAmount)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += char(data[i]);
    }
  }
  if (size > 0) args.push_back(cur);

  for (const std::string& a : args) {
    checkInteger(a);
    if (size_t eq = a.find('='); eq != std::string::npos) checkInteger(a.substr(eq + 1));
  }

  Options opts;
  ParseOutcome out = ParseOptions(args, opts);
  switch (out.status) {
    case ParseStatus::Ok: {
      FUZZ_CHECK(out.message.empty(), "message on success: %s", out.message.c_str());
      Options again;
      ParseOutcome back = ParseOptions(writeOut(opts), again);
      FUZZ_CHECK(back.status == ParseStatus::Ok, "values written out fail: %s", back.message.c_str());
      FUZZ_CHECK(again.threadCount == opts.threadCount && again.inputFile == opts.inputFile &&
                     again.prefix == opts.prefix && again.fileCount == opts.fileCount && again.taskId == opts.taskId &&
                     again.qrAmount == opts.qrAmount,
                 "values change when written out");
      break;
    }
    case ParseStatus::Help: {
      bool asked = false;
      for (const std::string& a : args) {
        std::string_view rest = undashed(a);
        asked |= startsWith(a, "-") &&
                 (rest == "h" || rest == "help" || startsWith(rest, "h=") || startsWith(rest, "help="));
      }
      FUZZ_CHECK(asked, "help without -h or -help");
      break;
    }
    case ParseStatus::Version: {
      bool asked = false;
      for (const std::string& a : args) {
        std::string_view rest = undashed(a);
        asked |= startsWith(a, "-") && (rest == "version" || startsWith(rest, "version="));
      }
      FUZZ_CHECK(asked, "version without -version");
      break;
    }
    case ParseStatus::Failed:
      FUZZ_CHECK(complaintFits(args, out.message), "unexpected complaint: %s", out.message.c_str());
      break;
  }
  return 0;
}
