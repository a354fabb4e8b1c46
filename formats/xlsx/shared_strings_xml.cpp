/*
 * Writes the distinct texts of a workbook as XML in resumable pieces: the cursor carries the index
 * of the next text from one call to the next, and the whole-part form loops until the cursor is
 * done. Entries are written straight into the output string's storage, grown ahead to the worst
 * escaped size and trimmed before the call returns.
 */
#include "formats/xlsx/shared_strings_xml.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

#include "formats/xlsx/cell_text.hpp"
#include "formats/xlsx/decimal.hpp"

namespace xlsx {

namespace {

constexpr std::string_view HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";

constexpr std::string_view OPEN_T = "<si><t>";
constexpr std::string_view OPEN_T_PRESERVE = "<si><t xml:space=\"preserve\">";
constexpr std::string_view CLOSE_T = "</t></si>";

char* put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

void appendHead(const Workbook& wb, std::string& out) {
  // count: cells that refer to the table; uniqueCount: entries in it.
  size_t cells = wb.rows.size() - static_cast<size_t>(std::count(wb.rows.begin(), wb.rows.end(), NO_STRING));
  char num[MAX_DECIMAL_DIGITS];
  out += HEAD;
  out.append(num, WriteDecimal(num, cells));
  out += "\" uniqueCount=\"";
  out.append(num, WriteDecimal(num, StringCount(wb.strings)));
  out += "\">";
}

}  // namespace

void AppendSharedStringsPiece(const Workbook& wb, PartCursor& cur, size_t piece_nbytes, std::string& out) {
  assert(!cur.done);
  size_t start = out.size();
  if (!cur.started) {
    appendHead(wb, out);
    cur.started = true;
  }
  size_t count = StringCount(wb.strings);
  size_t i = static_cast<size_t>(cur.next);
  size_t used = out.size();
  size_t goal = start + piece_nbytes;
  while (i < count && used < goal) {
    std::string_view text = StringAt(wb.strings, i);
    size_t need = OPEN_T_PRESERVE.size() + CLOSE_T.size() + MAX_ESCAPED_BYTES_PER_BYTE * text.size();
    // As used < goal, this grows to goal + need, so later texts no longer than this one fit
    // without another resize. p is taken only afterwards, because a resize can move the buffer.
    if (used + need > out.size()) out.resize(std::max(used + need, goal + need));
    char* p = out.data() + used;
    p = put(p, NeedsSpacePreserve(text) ? OPEN_T_PRESERVE : OPEN_T);
    p = AppendCellText(text, p);
    p = put(p, CLOSE_T);
    used = static_cast<size_t>(p - out.data());
    ++i;
  }
  // Cuts off the unused worst-case room, so that the closing tag lands right after the last entry.
  out.resize(used);
  cur.next = i;
  if (i == count) {
    out += "</sst>";
    cur.done = true;
  }
}

std::string SharedStringsXml(const Workbook& wb) {
  std::string out;
  PartCursor cur;
  while (!cur.done) AppendSharedStringsPiece(wb, cur, size_t(1) << 20, out);
  return out;
}

}  // namespace xlsx
