#pragma once

// The small fixed parts of a workbook package and the names of all parts.
// The shared-string part is left out of the package (and of its content types
// and relationships) when the table is empty.

#include <string>
#include <string_view>

namespace xlsx {

inline constexpr std::string_view CONTENT_TYPES_NAME = "[Content_Types].xml";
inline constexpr std::string_view ROOT_RELS_NAME = "_rels/.rels";
inline constexpr std::string_view CORE_NAME = "docProps/core.xml";
inline constexpr std::string_view APP_NAME = "docProps/app.xml";
inline constexpr std::string_view WORKBOOK_NAME = "xl/workbook.xml";
inline constexpr std::string_view WORKBOOK_RELS_NAME = "xl/_rels/workbook.xml.rels";
inline constexpr std::string_view STYLES_NAME = "xl/styles.xml";
inline constexpr std::string_view SHEET_NAME = "xl/worksheets/sheet1.xml";
inline constexpr std::string_view SHARED_STRINGS_NAME = "xl/sharedStrings.xml";

// The application name recorded in the document properties.
inline constexpr std::string_view APPLICATION = "qrbatch";

std::string ContentTypesXml(bool hasSharedStrings);
std::string RootRelsXml();
// Core properties without creator, title or dates.
std::string CoreXml();
// Extended properties: total editing time 0 and APPLICATION.
std::string AppXml();
// The workbook: sheet "Sheet1", id 1, visible and selected; no defined names.
std::string WorkbookXml();
std::string WorkbookRelsXml(bool hasSharedStrings);
// One font (Verdana 12), the two fills every workbook has (none, gray125),
// one empty border and one cell format using them, General, aligned
// horizontally general and vertically bottom.
std::string StylesXml();

}  // namespace xlsx
