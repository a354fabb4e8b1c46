#include "formats/xlsx/sheet_xml.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

#include "formats/xlsx/decimal.hpp"

namespace xlsx {

namespace {

// Before the dimension's reference.
constexpr std::string_view HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<dimension ref=\"";

// After the dimension's reference, up to the column settings.
constexpr std::string_view VIEW =
    "\"/>"
    "<sheetViews><sheetView showGridLines=\"1\" showRowColHeaders=\"1\" tabSelected=\"1\" zoomScale=\"100\" "
    "zoomScaleNormal=\"100\" workbookViewId=\"0\"><selection activeCell=\"A1\" sqref=\"A1\"/></sheetView>"
    "</sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"12.85\"/>";

// Column A, in the workbook's only cell style; written only when there are rows.
constexpr std::string_view COLS = "<cols><col min=\"1\" max=\"1\" width=\"9.5\" customWidth=\"1\" style=\"0\"/></cols>";

// Margins in inches; header and footer centred, in Times New Roman 12: the
// sheet's name (&A) and "Page " with the page number (&P).
constexpr std::string_view PRINT =
    "<pageMargins left=\"0.7875\" right=\"0.7875\" top=\"1.05277777777778\" bottom=\"1.05277777777778\" "
    "header=\"0.7875\" footer=\"0.7875\"/>"
    "<pageSetup paperSize=\"9\" scale=\"100\" firstPageNumber=\"1\" orientation=\"portrait\" "
    "pageOrder=\"downThenOver\" useFirstPageNumber=\"1\"/>"
    "<headerFooter><oddHeader>&amp;C&amp;\"Times New Roman,Regular\"&amp;12&amp;A</oddHeader>"
    "<oddFooter>&amp;C&amp;\"Times New Roman,Regular\"&amp;12Page &amp;P</oddFooter></headerFooter>"
    "</worksheet>";

// Longest row: <row r="1048576"><c r="A1048576" t="s"><v>4294967294</v></c></row>
// is 66 bytes; rows are written while this much room is left.
constexpr size_t MAX_ROW_NBYTES = 96;

char* put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

void appendHead(const Workbook& wb, std::string& out) {
  out += HEAD;
  char num[MAX_DECIMAL_DIGITS];
  out += "A1";
  if (wb.rows.size() > 1) {
    out += ":A";
    out.append(num, WriteDecimal(num, wb.rows.size()));
  }
  out += VIEW;
  if (wb.rows.empty()) {
    out += "<sheetData/>";
  } else {
    out += COLS;
    out += "<sheetData>";
  }
}

void appendTail(const Workbook& wb, std::string& out) {
  if (!wb.rows.empty()) out += "</sheetData>";
  out += PRINT;
}

}  // namespace

void AppendSheetPiece(const Workbook& wb, PartCursor& cur, size_t piece_nbytes, std::string& out) {
  assert(!cur.done && wb.rows.size() <= MAX_ROWS);
  size_t start = out.size();
  if (!cur.started) {
    appendHead(wb, out);
    cur.started = true;
  }
  size_t rowCount = wb.rows.size();
  if (cur.next < rowCount) {
    size_t used = out.size();
    size_t goal = start + piece_nbytes;
    out.resize(std::max(used, goal) + MAX_ROW_NBYTES);
    char* p = out.data() + used;
    const char* limit = out.data() + out.size() - MAX_ROW_NBYTES;
    size_t i = static_cast<size_t>(cur.next);
    do {
      // <row r="n"><c r="An" t="s"><v>k</v></c></row>, or <c r="An" t="s"/>
      // for an empty text.
      char digits[MAX_DECIMAL_DIGITS];
      size_t nd = static_cast<size_t>(WriteDecimal(digits, i + 1) - digits);
      p = put(p, "<row r=\"");
      p = put(p, std::string_view(digits, nd));
      p = put(p, "\"><c r=\"A");
      p = put(p, std::string_view(digits, nd));
      uint32_t k = wb.rows[i];
      if (k == NO_STRING) {
        p = put(p, "\" t=\"s\"/></row>");
      } else {
        p = put(p, "\" t=\"s\"><v>");
        p = WriteDecimal(p, k);
        p = put(p, "</v></c></row>");
      }
      ++i;
    } while (i < rowCount && p < limit);
    cur.next = i;
    out.resize(static_cast<size_t>(p - out.data()));
  }
  if (cur.next == rowCount) {
    appendTail(wb, out);
    cur.done = true;
  }
}

std::string SheetXml(const Workbook& wb) {
  std::string out;
  PartCursor cur;
  while (!cur.done) AppendSheetPiece(wb, cur, size_t(1) << 20, out);
  return out;
}

}  // namespace xlsx
