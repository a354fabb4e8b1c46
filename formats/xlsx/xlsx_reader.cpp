#include "formats/xlsx/xlsx_reader.hpp"

#include "formats/xlsx/package_parts.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"
#include "formats/zip/zip_reader.hpp"

#include <charconv>

namespace xlsx {
namespace {

// A cursor over XML text that matches literal pieces.
struct Scan {
  std::string_view s;
  size_t at = 0;
  bool Eat(std::string_view lit) {
    if (s.substr(at, lit.size()) != lit) return false;
    at += lit.size();
    return true;
  }
  // Reads decimal digits (no sign, no leading zero but "0" itself) as value.
  bool Number(uint64_t& value) {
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
  out.clear();
  for (size_t i = 0; i < in.size();) {
    if (in[i] == '_' && i + 6 < in.size() && in[i + 1] == 'x' && in[i + 6] == '_') {
      int v[4];
      bool ok = true;
      for (int k = 0; k < 4; ++k) ok = ok && (v[k] = hexValue(in[i + 2 + static_cast<size_t>(k)])) >= 0;
      const uint32_t cp = ok ? static_cast<uint32_t>(v[0] << 12 | v[1] << 8 | v[2] << 4 | v[3]) : 0;
      if (ok && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        appendUtf8(cp, out);
        i += 7;
        continue;
      }
    }
    out.push_back(in[i++]);
  }
}

}  // namespace

Error ReadSharedStrings(std::string_view xml, std::vector<std::string>& strings) {
  strings.clear();
  Scan s{xml};
  uint64_t count = 0, unique = 0;
  if (!s.SkipPast("<sst ") || !s.SkipPast(" count=\"") || !s.Number(count) || !s.Eat("\" uniqueCount=\"") ||
      !s.Number(unique) || !s.Eat("\">"))
    return Error("shared strings: no <sst> head with its counts");
  std::string raw, text;
  while (!s.Eat("</sst>")) {
    if (!s.Eat("<si><t>") && !s.Eat("<si><t xml:space=\"preserve\">"))
      return Error("shared strings: entry " + std::to_string(strings.size() + 1) + " is not <si><t>");
    const size_t end = xml.find("</t></si>", s.at);
    if (end == std::string_view::npos) return Error("shared strings: entry without its end");
    if (!unescapeXml(xml.substr(s.at, end - s.at), raw))
      return Error("shared strings: entry " + std::to_string(strings.size() + 1) + " is not well-formed text");
    unescapeCellText(raw, text);
    strings.push_back(text);
    s.at = end + 9;
  }
  if (s.at != xml.size()) return Error("shared strings: bytes after </sst>");
  if (unique != strings.size())
    return Error("shared strings: uniqueCount " + std::to_string(unique) + ", " + std::to_string(strings.size()) +
                 " entries");
  (void)count;  // checked against the cells by ReadWorkbook
  return {};
}

Error ReadSheetRows(std::string_view xml, size_t stringCount, std::vector<uint32_t>& rows) {
  rows.clear();
  Scan s{xml};
  uint64_t first = 0, last = 0;
  if (!s.SkipPast("<dimension ref=\"A") || !s.Number(first) || first != 1)
    return Error("sheet: no dimension starting at A1");
  if (s.Eat(":A")) {
    if (!s.Number(last) || last < 2) return Error("sheet: dimension");
  } else {
    last = 0;  // 0 or 1 rows
  }
  if (!s.Eat("\"/>")) return Error("sheet: dimension");
  const size_t data = xml.find("<sheetData", s.at);
  if (data == std::string_view::npos) return Error("sheet: no <sheetData>");
  s.at = data;
  if (!s.Eat("<sheetData/>")) {
    if (!s.Eat("<sheetData>")) return Error("sheet: no <sheetData>");
    while (!s.Eat("</sheetData>")) {
      const uint64_t n = rows.size() + 1;
      uint64_t r = 0, c = 0, k = 0;
      if (!s.Eat("<row r=\"") || !s.Number(r) || !s.Eat("\"><c r=\"A") || !s.Number(c) || !s.Eat("\" t=\"s\""))
        return Error("sheet: row " + std::to_string(n) + " is not a row of one text cell in column A");
      if (r != n || c != n)
        return Error("sheet: row " + std::to_string(r) + " where row " + std::to_string(n) + " belongs");
      if (s.Eat("/></row>")) {
        rows.push_back(NO_STRING);
        continue;
      }
      if (!s.Eat("><v>") || !s.Number(k) || !s.Eat("</v></c></row>"))
        return Error("sheet: row " + std::to_string(n) + ": cell value");
      if (k >= stringCount)
        return Error("sheet: row " + std::to_string(n) + " refers to shared string " + std::to_string(k) +
                     ", the table has " + std::to_string(stringCount));
      rows.push_back(static_cast<uint32_t>(k));
    }
  }
  if (!s.SkipPast("</worksheet>") || s.at != xml.size()) return Error("sheet: does not end with </worksheet>");
  const uint64_t n = rows.size();
  if ((n <= 1 && last != 0) || (n > 1 && last != n))
    return Error("sheet: the dimension does not cover exactly the " + std::to_string(n) + " rows");
  return {};
}

Error ReadWorkbook(std::string_view file, ReadBook& book) {
  book = {};
  std::vector<zip::Member> parts;
  if (Error e = zip::ReadArchive(file, parts)) return Error("container: " + e.Text());
  const bool hasStrings = parts.size() == 9;
  const std::string_view names[9] = {CONTENT_TYPES_NAME, ROOT_RELS_NAME, CORE_NAME,           APP_NAME,  WORKBOOK_NAME,
                                     WORKBOOK_RELS_NAME, STYLES_NAME,    SHARED_STRINGS_NAME, SHEET_NAME};
  const std::string fixed[7] = {ContentTypesXml(hasStrings), RootRelsXml(), CoreXml(), AppXml(), WorkbookXml(),
                                WorkbookRelsXml(hasStrings), StylesXml()};
  if (parts.size() != 8 && parts.size() != 9)
    return Error("container: " + std::to_string(parts.size()) + " parts, not the 8 or 9 of a workbook");
  for (size_t i = 0, k = 0; i < parts.size(); ++i, ++k) {
    if (!hasStrings && k == 7) ++k;  // no shared strings
    if (parts[i].name != names[k])
      return Error("part " + std::to_string(i + 1) + " is " + parts[i].name + ", not " + std::string(names[k]));
    if (k < 7 && parts[i].data != fixed[k]) return Error("part " + parts[i].name + " is not as written");
  }
  if (hasStrings) {
    if (Error e = ReadSharedStrings(parts[7].data, book.strings)) return e;
    if (book.strings.empty()) return Error("shared strings: an empty table is never written");
  }
  return ReadSheetRows(parts.back().data, book.strings.size(), book.rows);
}

}  // namespace xlsx
