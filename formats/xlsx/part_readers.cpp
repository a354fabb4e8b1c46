/*
 * Reads the shared strings and the sheet rows back from XML that arrives in pieces cut at any
 * byte. Feed appends to pending_, and parse takes off the whole entries or rows and leaves an
 * unfinished one for the next piece; Finish parses what is left and makes the checks that need the
 * end. Matching is by literal text, not general XML, so a different but valid layout is refused
 * with an Error. SheetRowsReader needs the number of shared strings when it is constructed, to
 * check each cell against it.
 */
#include "formats/xlsx/part_readers.hpp"

#include "formats/xlsx/xlsx_workbook.hpp"

#include <charconv>

namespace xlsx {
namespace {

// A cursor over XML text that matches literal pieces.
struct Scan {
  // A view into the reader's pending_, so it must not be used after pending_ changes. It may be
  // swapped for a shorter or longer view of the same start, because at counts from there.
  std::string_view s;
  size_t at = 0;
  // A literal cut off by the end of the view does not match, and a failed match leaves at where it
  // was.
  bool Eat(std::string_view lit) {
    if (s.substr(at, lit.size()) != lit) return false;
    at += lit.size();
    return true;
  }
  // Reads decimal digits (no sign, no leading zero but "0" itself) as value.
  bool Number(uint64_t& value) {
    // At most 19 digits are taken, and 19 nines still fit in 64 bits, so the conversion cannot
    // overflow. A 20th digit stays unread and makes the caller's next Eat fail. On failure at may
    // already have moved past digits.
    const size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 19) ++at;
    if (at == start || (s[start] == '0' && at - start > 1)) return false;
    std::from_chars(s.data() + start, s.data() + at, value);
    return true;
  }
  // Skips to just after the next occurrence of lit.
  bool SkipPast(std::string_view lit) {
    const size_t k = s.find(lit, at);
    if (k == std::string_view::npos) return false;
    at = k + lit.size();
    return true;
  }
};

// Does not check cp: both callers keep surrogates out and stay within U+10FFFF. For example, 0xE9
// gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
void appendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// XML character data: entities and character references.
bool unescapeXml(std::string_view in, std::string& out) {
  // On a false return, out holds the part decoded so far and is not to be used.
  out.clear();
  for (size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (c == '<') return false;
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    const size_t semi = in.find(';', i);
    // This leaves at most 9 characters between "&" and ";": "#" with 8 decimal digits or "#x" with
    // 7 hex digits, so cp below cannot overflow 32 bits.
    if (semi == std::string_view::npos || semi - i > 10) return false;
    const std::string_view ref = in.substr(i + 1, semi - i - 1);
    if (ref == "amp")
      out.push_back('&');
    else if (ref == "lt")
      out.push_back('<');
    else if (ref == "gt")
      out.push_back('>');
    else if (ref == "quot")
      out.push_back('"');
    else if (ref == "apos")
      out.push_back('\'');
    else if (ref.size() >= 2 && ref[0] == '#') {
      // Only a lowercase x marks hex; after "#X" the X is taken for a digit and refused.
      const bool hex = ref[1] == 'x';
      uint32_t cp = 0;
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      for (char d : digits) {
        const int v = hexValue(d);
        if (v < 0 || (!hex && v > 9)) return false;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      appendUtf8(cp, out);
    } else {
      return false;
    }
    i = semi + 1;
  }
  return true;
}

// The spreadsheet escape "_xHHHH_" (a UTF-16 code unit) in cell text.
void unescapeCellText(const std::string& in, std::string& out) {
  // in and out must be different strings, since out is emptied before in is read.
  out.clear();
  for (size_t i = 0; i < in.size();) {
    if (in[i] == '_' && i + 6 < in.size() && in[i + 1] == 'x' && in[i + 6] == '_') {
      int v[4];
      bool ok = true;
      // Stops converting at the first bad digit; the later v entries then stay unset, which is why
      // they are read only when ok.
      for (int k = 0; k < 4; ++k) ok = ok && (v[k] = hexValue(in[i + 2 + static_cast<size_t>(k)])) >= 0;
      const uint32_t cp = ok ? static_cast<uint32_t>(v[0] << 12 | v[1] << 8 | v[2] << 4 | v[3]) : 0;
      // A surrogate code unit has no UTF-8 form of its own, so such an escape stays in the text as
      // written.
      if (ok && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        appendUtf8(cp, out);
        // Skips the whole escape, so its result is not decoded again: "_x005F_x000D_" gives "_"
        // and then the literal "x000D_", that is "_x000D_".
        i += 7;
        continue;
      }
    }
    out.push_back(in[i++]);
  }
}

// Bytes the parts may hold beyond the elements the readers take apart: the
// head before the first row or text (the writer's is under 1 KiB) and the
// tail after the last row.
constexpr size_t MAX_HEAD_NBYTES = size_t(1) << 16;
constexpr size_t MAX_TAIL_NBYTES = size_t(1) << 16;
// The longest row the writer makes:
// <row r="1048576"><c r="A1048576" t="s"><v>4294967294</v></c></row> is 66
// bytes; rows are refused past this.
constexpr size_t MAX_ROW_XML_NBYTES = 96;
// The longest <si> entry: a cell holds at most 32,767 characters, each
// written as at most 7 bytes ("_x005F_" for an underscore; a 4-byte UTF-8
// character counts as two).
constexpr size_t MAX_ENTRY_XML_NBYTES = 32767 * 7 + 64;

constexpr std::string_view SI_OPEN = "<si><t>";
constexpr std::string_view SI_OPEN_PRESERVE = "<si><t xml:space=\"preserve\">";
constexpr std::string_view SI_CLOSE = "</t></si>";
constexpr std::string_view SST_CLOSE = "</sst>";

}  // namespace

SharedStringsReader::SharedStringsReader(TextList& strings) : strings_(strings) { strings_.clear(); }

Error SharedStringsReader::Feed(std::string_view piece) {
  pending_.append(piece);
  return parse(false);
}

Error SharedStringsReader::Finish() { return parse(true); }

// Without final, an incomplete item waits for more input; with it, that is an error. Stop at the
// first Error: pending_ is then not trimmed, and another call would read entries already stored a
// second time.
Error SharedStringsReader::parse(bool final) {
  Scan s{pending_};
  if (!headDone_) {
    const size_t open = pending_.find("<sst ");
    const size_t close = open == std::string::npos ? open : pending_.find("\">", open);
    // Waits for the end of the <sst> tag. Once the input is final or past the limit, the scan
    // below runs anyway and reports the missing head.
    if (close == std::string::npos && !final && pending_.size() <= MAX_HEAD_NBYTES) return {};
    if (close != std::string::npos && close > MAX_HEAD_NBYTES) return Error("shared strings: head too long");
    uint64_t count = 0;
    if (!s.SkipPast("<sst ") || !s.SkipPast(" count=\"") || !s.Number(count) || !s.Eat("\" uniqueCount=\"") ||
        !s.Number(unique_) || !s.Eat("\">"))
      return Error("shared strings: no <sst> head with its counts");
    (void)count;  // checked against the cells by ReadWorkbook
    // Checked before the reserve, so that the declared number cannot ask for more memory than
    // MAX_ROWS entries need.
    if (unique_ > MAX_ROWS) return Error("shared strings: uniqueCount " + std::to_string(unique_) + ", more than rows");
    strings_.reserve(static_cast<size_t>(unique_));
    headDone_ = true;
  }
  while (!ended_) {
    const size_t left = pending_.size() - s.at;
    // The longer opening has 28 bytes, so a closing "</sst>" at the end of the input usually waits
    // here until Finish.
    if (!final && left < SI_OPEN_PRESERVE.size()) break;  // not enough to tell an entry from the end
    if (s.Eat(SST_CLOSE)) {
      ended_ = true;
      break;
    }
    const size_t entryAt = s.at;
    if (!s.Eat(SI_OPEN) && !s.Eat(SI_OPEN_PRESERVE))
      return Error("shared strings: entry " + std::to_string(strings_.size() + 1) + " is not <si><t>");
    const size_t end = pending_.find(SI_CLOSE, s.at);
    // Both lengths count from the start of the entry: up to its end tag if that has come, else
    // over all that is pending.
    if (end == std::string::npos ? left > MAX_ENTRY_XML_NBYTES : end - entryAt > MAX_ENTRY_XML_NBYTES)
      return Error("shared strings: entry " + std::to_string(strings_.size() + 1) + " is longer than any text written");
    if (end == std::string::npos) {
      if (final) return Error("shared strings: entry without its end");
      // Goes back before the opening tag, so that the erase below keeps the entry whole for the
      // next piece.
      s.at = entryAt;
      break;
    }
    if (!unescapeXml(std::string_view(pending_).substr(s.at, end - s.at), raw_))
      return Error("shared strings: entry " + std::to_string(strings_.size() + 1) + " is not well-formed text");
    if (strings_.size() == unique_)
      return Error("shared strings: uniqueCount " + std::to_string(unique_) + ", more entries");
    // XML references are decoded first and cell escapes second, the reverse of the nesting in
    // which they are written.
    unescapeCellText(raw_, text_);
    strings_.push_back(text_);
    s.at = end + SI_CLOSE.size();
  }
  // Also catches bytes of a later piece: ended_ stays set, the loop is skipped and s.at is 0. Even
  // a trailing line feed is refused.
  if (ended_ && s.at != pending_.size()) return Error("shared strings: bytes after </sst>");
  pending_.erase(0, s.at);
  if (!final) return {};
  if (!ended_) return Error("shared strings: entry " + std::to_string(strings_.size() + 1) + " is not <si><t>");
  if (unique_ != strings_.size())
    return Error("shared strings: uniqueCount " + std::to_string(unique_) + ", " + std::to_string(strings_.size()) +
                 " entries");
  return {};
}

SheetRowsReader::SheetRowsReader(size_t stringCount, std::vector<uint32_t>& rows)
    : stringCount_(stringCount), rows_(rows) {
  // Must start empty, because parse takes rows_.size() + 1 as the number of the next row.
  rows_.clear();
}

Error SheetRowsReader::Feed(std::string_view piece) {
  pending_.append(piece);
  return parse(false);
}

Error SheetRowsReader::Finish() { return parse(true); }

Error SheetRowsReader::parse(bool final) {
  Scan s{pending_};
  if (stage_ == Stage::Head) {
    const size_t data = pending_.find("<sheetData");
    // Waits until 12 bytes from "<sheetData" on are there, enough to tell "<sheetData/>" from
    // "<sheetData>".
    if (!final && pending_.size() <= MAX_HEAD_NBYTES &&
        (data == std::string::npos || pending_.size() - data < std::string_view("<sheetData/>").size()))
      return {};
    if (data != std::string::npos && data > MAX_HEAD_NBYTES) return Error("sheet: head too long");
    uint64_t first = 0;
    // The dimension is looked for before the first "<sheetData" only, so
    // that a sheet fed whole is read as one fed in pieces (which parses the
    // head as soon as that first "<sheetData" has come).
    if (data != std::string::npos) s.s = std::string_view(pending_).substr(0, data);
    if (!s.SkipPast("<dimension ref=\"A") || !s.Number(first) || first != 1)
      return Error("sheet: no dimension starting at A1");
    if (s.Eat(":A")) {
      // last_ is thus either 0 or at least 2, which the comparison with the row count at the end
      // relies on: "A1:A5" gives 5, "A1" alone 0.
      if (!s.Number(last_) || last_ < 2) return Error("sheet: dimension");
    } else {
      last_ = 0;  // 0 or 1 rows
    }
    if (!s.Eat("\"/>")) return Error("sheet: dimension");
    // Back to the full view; s.at stays valid because both views start at the same byte.
    s.s = pending_;
    const size_t at = pending_.find("<sheetData", s.at);
    if (at == std::string::npos) return Error("sheet: no <sheetData>");
    s.at = at;
    if (s.Eat("<sheetData/>")) {
      stage_ = Stage::Tail;
    } else {
      if (!s.Eat("<sheetData>")) return Error("sheet: no <sheetData>");
      stage_ = Stage::Rows;
    }
  }
  while (stage_ == Stage::Rows) {
    const size_t left = pending_.size() - s.at;
    if (!final && left < std::string_view("</sheetData>").size()) break;
    if (s.Eat("</sheetData>")) {
      stage_ = Stage::Tail;
      break;
    }
    const uint64_t n = rows_.size() + 1;
    // A row ends at its </row>: parsed only once whole (or at the end of the
    // part, where what is left is parsed as it is and fails).
    Scan row{pending_, s.at};
    if (!final) {
      const size_t end = pending_.find("</row>", s.at);
      if (end == std::string::npos || end - s.at > MAX_ROW_XML_NBYTES) {
        // A row within the limit may still lack some of its 6-byte "</row>", so up to 102 bytes
        // wait. A "</row>" found too far off means that more than 102 are pending, so it falls
        // through to the error.
        if (left <= MAX_ROW_XML_NBYTES + 6) break;
        return Error("sheet: row " + std::to_string(n) + " is longer than any row written");
      }
      // Cuts the view after this row, so a malformed row cannot match into the next one, while
      // offsets still count from the start of pending_.
      row.s = std::string_view(pending_).substr(0, end + 6);
    }
    if (n > MAX_ROWS) return Error("sheet: more than " + std::to_string(MAX_ROWS) + " rows");
    uint64_t r = 0, c = 0, k = 0;
    if (!row.Eat("<row r=\"") || !row.Number(r) || !row.Eat("\"><c r=\"A") || !row.Number(c) || !row.Eat("\" t=\"s\""))
      return Error("sheet: row " + std::to_string(n) + " is not a row of one text cell in column A");
    // Rows must come without gaps and in order: the third has to be row 3 with cell A3.
    if (r != n || c != n)
      return Error("sheet: row " + std::to_string(r) + " where row " + std::to_string(n) + " belongs");
    if (row.Eat("/></row>")) {
      // An empty cell still takes a place, so that rows_[i] belongs to row i + 1.
      rows_.push_back(NO_STRING);
    } else {
      if (!row.Eat("><v>") || !row.Number(k) || !row.Eat("</v></c></row>"))
        return Error("sheet: row " + std::to_string(n) + ": cell value");
      // Compared in full width before the cast below, where 4294967296 would turn into 0.
      if (k >= stringCount_)
        return Error("sheet: row " + std::to_string(n) + " refers to shared string " + std::to_string(k) +
                     ", the table has " + std::to_string(stringCount_));
      rows_.push_back(static_cast<uint32_t>(k));
    }
    s.at = row.at;
  }
  pending_.erase(0, s.at);
  // The tail is kept until Finish, which has to see it whole, so its size is limited here.
  if (stage_ == Stage::Tail && pending_.size() > MAX_TAIL_NBYTES) return Error("sheet: does not end with </worksheet>");
  if (!final) return {};
  if (stage_ == Stage::Rows) return Error("sheet: row " + std::to_string(rows_.size() + 1) + " is cut short");
  // A new scan, since the erase above moved the bytes. The first "</worksheet>" has to be the very
  // end of the part.
  Scan t{pending_};
  if (!t.SkipPast("</worksheet>") || t.at != pending_.size()) return Error("sheet: does not end with </worksheet>");
  const uint64_t n = rows_.size();
  // Five rows need the dimension A1:A5; none or one needs plain A1, for which last_ is 0.
  if ((n <= 1 && last_ != 0) || (n > 1 && last_ != n))
    return Error("sheet: the dimension does not cover exactly the " + std::to_string(n) + " rows");
  return {};
}

}  // namespace xlsx
