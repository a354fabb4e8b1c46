#include "text/quote.hpp"

#include "text/utf8.hpp"

#include <cstdint>

namespace {

const char HEX[] = "0123456789abcdef";

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII
// space. Approximated by excluding controls, separators other than U+0020,
// format characters, private use and non-characters.
bool isPrintable(uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0)) return false;
  if (cp == 0xAD || cp == 0x1680 || cp == 0x180E) return false;
  if (cp >= 0x2000 && cp <= 0x200F) return false;
  if (cp >= 0x2028 && cp <= 0x202F) return false;
  if (cp >= 0x205F && cp <= 0x206F) return false;
  if (cp == 0x3000 || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  if (cp >= 0xFFF0 && cp <= 0xFFFB) return false;
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  if (cp >= 0xF0000) return false;
  return true;
}

void appendHex(std::string& out, uint32_t v, int digits) {
  for (int d = digits - 1; d >= 0; --d) out.push_back(HEX[(v >> (4 * d)) & 0xF]);
}

// Appends the escape QuoteText writes for the character cp when it is not
// printable; returns false (appending nothing) for a printable one.
bool appendEscape(std::string& out, uint32_t cp) {
  switch (cp) {
    case '\a': out += "\\a"; return true;
    case '\b': out += "\\b"; return true;
    case '\f': out += "\\f"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    case '\v': out += "\\v"; return true;
    default: break;
  }
  if (isPrintable(cp)) return false;
  if (cp < 0x80) {
    out += "\\x";
    appendHex(out, cp, 2);
  } else if (cp < 0x10000) {
    out += "\\u";
    appendHex(out, cp, 4);
  } else {
    out += "\\U";
    appendHex(out, cp, 8);
  }
  return true;
}

void appendByteEscape(std::string& out, char byte) {
  out += "\\x";
  appendHex(out, static_cast<unsigned char>(byte), 2);
}

// A control character: C0, DEL or C1.
bool isControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// Appends text to out sequence by sequence: a byte that starts no UTF-8
// sequence as \xHH, each sequence through onChar(code point, its bytes).
template <class OnChar>
void appendEscaped(std::string& out, std::string_view text, OnChar onChar) {
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t len = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i, &cp);
    if (len == 0) {
      appendByteEscape(out, text[i]);
      ++i;
      continue;
    }
    onChar(cp, text.substr(i, len));
    i += len;
  }
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  appendEscaped(out, text, [&out](uint32_t cp, std::string_view seq) {
    if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (!appendEscape(out, cp)) {
      out.append(seq);
    }
  });
  out.push_back('"');
  return out;
}

std::string ConsoleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, [&out](uint32_t cp, std::string_view seq) {
    if (!isControl(cp) || !appendEscape(out, cp)) out.append(seq);
  });
  return out;
}
