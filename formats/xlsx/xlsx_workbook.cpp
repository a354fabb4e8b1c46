/*
 * Adds rows, interning non-empty texts so that duplicates share a number.
 */
#include "formats/xlsx/xlsx_workbook.hpp"

namespace xlsx {

void AppendRow(Workbook& wb, std::string_view text) {
  wb.rows.push_back(text.empty() ? NO_STRING : Intern(wb.strings, text));
}

}  // namespace xlsx
