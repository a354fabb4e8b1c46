#include "formats/xlsx/cell_text.hpp"

#include <array>
#include <cstring>

#include "formats/xlsx/xlsx_writer.hpp"
#include "text/utf8.hpp"

namespace xlsx {

namespace {

// UTF-8 of U+FFFD, the replacement character.
constexpr char REPLACEMENT[3] = {'\xEF', '\xBF', '\xBD'};

bool isHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for the bytes that AppendCellText copies unchanged without looking
// further: printable ASCII other than & < > _, tab, line feed and DEL.
constexpr std::array<bool, 256> makePlainTable() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['&'] = t['<'] = t['>'] = t['_'] = false;
  t['\t'] = t['\n'] = true;
  return t;
}
constexpr std::array<bool, 256> PLAIN = makePlainTable();

// True when p[0] is an underscore that starts "_xHHHH_" within avail bytes.
bool startsEscapeLike(const unsigned char* p, size_t avail) {
  return avail >= 7 && p[1] == 'x' && isHexDigit(p[2]) && isHexDigit(p[3]) && isHexDigit(p[4]) && isHexDigit(p[5]) &&
         p[6] == '_';
}

// At p (avail > 0 bytes), a character that is neither plain nor one of
// & < > _ and carriage return: sets len to its length (1 for a byte that
// starts no well-formed sequence) and returns whether XML carries it
// (otherwise it is written as one U+FFFD).
bool carriedChar(const unsigned char* p, size_t avail, size_t& len) {
  len = 1;
  if (*p < 0x20) return false;  // a C0 control other than tab, line feed, carriage return
  uint32_t cp = 0;
  const size_t n = Utf8SequenceLength(p, avail, &cp);
  if (n == 0) return false;
  len = n;
  return cp != 0xFFFE && cp != 0xFFFF;
}

// The bytes that carriedChar need not look at: plain, or escaped as they are.
bool escapedAsIs(unsigned char c) { return PLAIN[c] || c == '&' || c == '<' || c == '>' || c == '_' || c == '\r'; }

char* put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

}  // namespace

size_t CellLimitBytes(std::string_view text) {
  // A character never takes more UTF-16 code units than UTF-8 bytes, so a
  // text of at most MAX_CELL_CHARS bytes always fits.
  if (text.size() <= MAX_CELL_CHARS) return text.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t pos = 0;
  size_t units = 0;
  while (pos < n) {
    uint32_t cp = 0;
    size_t len = Utf8SequenceLength(p + pos, n - pos, &cp);
    if (len == 0) len = 1;           // a bad byte: one U+FFFD
    size_t need = len == 4 ? 2 : 1;  // characters above U+FFFF take a surrogate pair
    if (units + need > MAX_CELL_CHARS) break;
    units += need;
    pos += len;
  }
  return pos;
}

char* AppendCellText(std::string_view text, char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Copy the run of plain bytes in one go.
    const unsigned char* run = p;
    while (p < end && PLAIN[*p]) ++p;
    size_t runLen = static_cast<size_t>(p - run);
    std::memcpy(out, run, runLen);
    out += runLen;
    if (p == end) break;

    unsigned char c = *p;
    switch (c) {
      case '&':
        out = put(out, "&amp;");
        ++p;
        continue;
      case '<':
        out = put(out, "&lt;");
        ++p;
        continue;
      case '>':
        out = put(out, "&gt;");
        ++p;
        continue;
      case '\r':
        out = put(out, "&#13;");
        ++p;
        continue;
      case '_':
        out = startsEscapeLike(p, static_cast<size_t>(end - p)) ? put(out, "_x005F_") : put(out, "_");
        ++p;
        continue;
      default: break;
    }
    size_t len = 0;
    if (!carriedChar(p, static_cast<size_t>(end - p), len)) {
      out = put(out, std::string_view(REPLACEMENT, 3));
      p += len;
      continue;
    }
    std::memcpy(out, p, len);
    out += len;
    p += len;
  }
  return out;
}

bool CellCarries(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (escapedAsIs(*p)) {
      ++p;
      continue;
    }
    size_t len = 0;
    if (!carriedChar(p, static_cast<size_t>(end - p), len)) return false;
    p += len;
  }
  return true;
}

bool NeedsSpacePreserve(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return !text.empty() && (isSpace(text.front()) || isSpace(text.back()));
}

}  // namespace xlsx
