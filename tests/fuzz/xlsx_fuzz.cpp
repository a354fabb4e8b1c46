// The XLSX writer on arbitrary cell texts: the workbook is saved to a scratch
// file, taken apart with the strict ZIP reader, and its shared-string table
// and sheet are read at the XML level (entities, character references and
// the spreadsheet's "_xHHHH_" escapes decoded as a spreadsheet program
// does). Every row must show its text as written, with each byte that is not
// UTF-8 and each character XML cannot carry turned into U+FFFD; equal texts
// are stored once, in order of first appearance.
//
// Input: pieces (see FuzzInput), one cell text each.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xlsx/xlsx_workbook.hpp"
#include "formats/xlsx/xlsx_writer.hpp"
#include "formats/zip/zip_reader.hpp"
#include "fuzz_check.hpp"
#include "tests/support/utf8_encode.hpp"

namespace {

constexpr size_t MAX_ROWS = 500;
constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";

// The character that starts at s[i] and its length, or 0 when s[i] does not
// start well-formed UTF-8.
size_t decodeAt(std::string_view s, size_t i, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3Fu);
  }
  const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
  return n;
}

// What a reader must see for a text we listed.
std::string expected(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = decodeAt(text, i, cp);
    bool xmlChar = n != 0 && (cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r') && cp != 0xFFFE && cp != 0xFFFF;
    if (xmlChar) {
      out.append(text.substr(i, n));
    } else {
      out += REPLACEMENT;
    }
    i += n == 0 ? 1 : n;
  }
  return out;
}

// A minimal XML reader: a list of start tags (with attributes), end tags and
// decoded text. A literal "<" or stray "&" in text, a raw carriage return (a reader
// would turn it into a line feed) or an unknown entity stop it.
struct Node {
  enum Kind { Start, End, Text } kind;
  std::string name;  // tag name, or the text
  std::map<std::string, std::string> attrs;
};

bool decodeText(std::string_view raw, std::string& out) {
  out.clear();
  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c == '<' || c == '\r') return false;
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    size_t semi = raw.find(';', i);
    if (semi == std::string_view::npos) return false;
    std::string_view ent = raw.substr(i + 1, semi - i - 1);
    if (ent == "amp")
      out += '&';
    else if (ent == "lt")
      out += '<';
    else if (ent == "gt")
      out += '>';
    else if (ent == "quot")
      out += '"';
    else if (ent == "apos")
      out += '\'';
    else if (ent.size() > 1 && ent[0] == '#') {
      bool hex = ent[1] == 'x';
      uint32_t v = 0;
      std::string_view digits = ent.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 6) return false;
      for (char d : digits) {
        int dv = (d >= '0' && d <= '9')          ? d - '0'
                 : (hex && d >= 'a' && d <= 'f') ? d - 'a' + 10
                 : (hex && d >= 'A' && d <= 'F') ? d - 'A' + 10
                                                 : -1;
        if (dv < 0) return false;
        v = v * (hex ? 16 : 10) + uint32_t(dv);
      }
      if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
      test_support::AppendUtf8(out, v);
    } else {
      return false;
    }
    i = semi + 1;
  }
  return true;
}

bool parseXml(std::string_view x, std::vector<Node>& nodes) {
  nodes.clear();
  size_t i = 0;
  if (x.substr(0, 5) == "<?xml") {
    i = x.find("?>");
    if (i == std::string_view::npos) return false;
    i += 2;
  }
  while (i < x.size()) {
    if (x[i] != '<') {
      size_t lt = x.find('<', i);
      if (lt == std::string_view::npos) lt = x.size();
      Node t{Node::Text, {}, {}};
      if (!decodeText(x.substr(i, lt - i), t.name)) return false;
      nodes.push_back(std::move(t));
      i = lt;
      continue;
    }
    size_t gt = x.find('>', i);
    if (gt == std::string_view::npos) return false;
    std::string_view tag = x.substr(i + 1, gt - i - 1);
    i = gt + 1;
    if (!tag.empty() && tag[0] == '/') {
      nodes.push_back({Node::End, std::string(tag.substr(1)), {}});
      continue;
    }
    bool selfClosing = !tag.empty() && tag.back() == '/';
    if (selfClosing) tag.remove_suffix(1);
    size_t sp = tag.find(' ');
    Node n{Node::Start, std::string(tag.substr(0, sp)), {}};
    while (sp != std::string_view::npos) {
      size_t eq = tag.find("=\"", sp);
      if (eq == std::string_view::npos) break;
      size_t close = tag.find('"', eq + 2);
      if (close == std::string_view::npos) return false;
      std::string key(tag.substr(sp + 1, eq - sp - 1));
      std::string value;
      if (!decodeText(tag.substr(eq + 2, close - eq - 2), value)) return false;
      n.attrs[key] = value;
      sp = close + 1 < tag.size() ? close + 1 : std::string_view::npos;
    }
    std::string name = n.name;
    nodes.push_back(std::move(n));
    if (selfClosing) nodes.push_back({Node::End, name, {}});
  }
  return true;
}

// Decodes the spreadsheet escapes "_xHHHH_" (a UTF-16 unit each), left to
// right, as readers of cell text do.
std::string unescapeCell(const std::string& s) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '_' && i + 7 <= s.size() && s[i + 1] == 'x' && hex(s[i + 2]) && hex(s[i + 3]) && hex(s[i + 4]) &&
        hex(s[i + 5]) && s[i + 6] == '_') {
      uint32_t v = uint32_t(std::stoul(s.substr(i + 2, 4), nullptr, 16));
      if (v >= 0xD800 && v < 0xE000) v = 0xFFFD;  // lone surrogates cannot be shown
      test_support::AppendUtf8(out, v);
      i += 7;
    } else {
      out += s[i++];
    }
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  std::vector<std::string> texts;
  while (!in.Empty() && texts.size() < MAX_ROWS) texts.emplace_back(in.Piece());

  xlsx::Workbook wb;
  for (const std::string& t : texts) {
    FUZZ_CHECK(xlsx::CellLimitBytes(t) == t.size(), "a short text does not fit a cell");
    xlsx::AppendRow(wb, t);
  }
  static const std::string path = ScratchPath("qrbatch-fuzz-xlsx");
  Error err = xlsx::Save(wb, path);
  FUZZ_CHECK(!err, "save: %s", err.Text().c_str());

  std::string file;
  FUZZ_CHECK(ReadWholeFile(path, file), "cannot read the workbook back");
  std::vector<zip::Member> parts;
  const Error readErr = zip::ReadArchive(file, parts);
  FUZZ_CHECK(!readErr, "container: %s", readErr.Text().c_str());
  std::map<std::string, std::string> byName;
  for (zip::Member& p : parts) byName[p.name] = std::move(p.data);
  FUZZ_CHECK(byName.count("xl/worksheets/sheet1.xml") == 1, "no sheet");

  // Shared strings: <si><t [xml:space="preserve"]>text</t></si> each.
  std::vector<std::string> table;
  std::vector<bool> preserved;
  if (byName.count("xl/sharedStrings.xml") != 0) {
    std::vector<Node> nodes;
    FUZZ_CHECK(parseXml(byName["xl/sharedStrings.xml"], nodes), "shared strings are not well-formed");
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].kind != Node::Start || nodes[i].name != "t") continue;
      std::string text;
      size_t k = i + 1;
      for (; k < nodes.size() && nodes[k].kind == Node::Text; ++k) text += nodes[k].name;
      FUZZ_CHECK(k < nodes.size() && nodes[k].kind == Node::End && nodes[k].name == "t", "<t> not closed");
      preserved.push_back(nodes[i].attrs.count("xml:space") != 0 && nodes[i].attrs.at("xml:space") == "preserve");
      table.push_back(unescapeCell(text));
    }
  }

  // Distinct non-empty texts in order of first appearance (by their bytes).
  std::vector<std::string> distinct;
  std::map<std::string, size_t> number;
  for (const std::string& t : texts) {
    if (!t.empty() && number.emplace(t, distinct.size()).second) distinct.push_back(t);
  }
  FUZZ_CHECK(table.size() == distinct.size(), "%zu shared strings, want %zu", table.size(), distinct.size());
  for (size_t i = 0; i < table.size(); ++i) {
    FUZZ_CHECK(table[i] == expected(distinct[i]), "shared string %zu reads back changed", i);
    bool edgeSpace = isSpace(distinct[i].front()) || isSpace(distinct[i].back());
    FUZZ_CHECK(!edgeSpace || preserved[i], "shared string %zu loses its edge white space", i);
  }

  // Sheet: row n holds cell An of type s, with the text's number or no value.
  std::vector<Node> nodes;
  FUZZ_CHECK(parseXml(byName["xl/worksheets/sheet1.xml"], nodes), "sheet is not well-formed");
  size_t row = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind != Node::Start || nodes[i].name != "c") continue;
    ++row;
    FUZZ_CHECK(row <= texts.size(), "more cells than rows listed");
    FUZZ_CHECK(nodes[i].attrs["r"] == "A" + std::to_string(row) && nodes[i].attrs["t"] == "s", "cell %zu", row);
    const std::string& text = texts[row - 1];
    if (text.empty()) {
      FUZZ_CHECK(nodes[i + 1].kind == Node::End, "empty text of row %zu has a value", row);
      continue;
    }
    FUZZ_CHECK(i + 3 < nodes.size() && nodes[i + 1].kind == Node::Start && nodes[i + 1].name == "v" &&
                   nodes[i + 2].kind == Node::Text,
               "row %zu has no value", row);
    FUZZ_CHECK(nodes[i + 2].name == std::to_string(number.at(text)), "row %zu refers to string %s", row,
               nodes[i + 2].name.c_str());
  }
  FUZZ_CHECK(row == texts.size(), "%zu cells for %zu rows", row, texts.size());
  return 0;
}
