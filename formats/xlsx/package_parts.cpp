/*
 * Builds the small XML parts of a workbook package by joining literals with the part names of the
 * header; no state is kept between calls. The parts refer to each other: the root relationships
 * lead to the workbook, whose sheet element names rId1, and the workbook relationships resolve
 * that id to the sheet. ContentTypesXml and WorkbookRelsXml must be given the same
 * hasSharedStrings, or one would name a part that the other leaves out.
 */
#include "formats/xlsx/package_parts.hpp"

namespace xlsx {

namespace {

constexpr std::string_view DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view OFFICE_RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Only a prefix, ending in a dot: each use appends the rest, as in "styles+xml".
constexpr std::string_view SHEET_ML = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

// Content types name parts from the package root with a leading slash, which the name constants
// lack: "xl/styles.xml" is written as "/xl/styles.xml".
std::string override(std::string_view part, std::string_view type) {
  std::string s = "<Override PartName=\"/";
  s += part;
  s += "\" ContentType=\"";
  s += type;
  s += "\"/>";
  return s;
}

// The three values go into the attributes unescaped, so they must not contain quotes, ampersands
// or "<".
std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
  std::string s = "<Relationship Id=\"";
  s += id;
  s += "\" Type=\"";
  s += type;
  s += "\" Target=\"";
  s += target;
  s += "\"/>";
  return s;
}

// Relationship targets inside xl/ are relative to the workbook part.
std::string_view insideXl(std::string_view name) { return name.substr(3); }

}  // namespace

std::string ContentTypesXml(bool hasSharedStrings) {
  // A std::string copy, because a string_view cannot be joined to a literal with +.
  std::string sheetMl(SHEET_ML);
  std::string s(DECLARATION);
  s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  // The defaults go by file extension. Since "xml" maps to plain application/xml, each part with a
  // more specific type needs an override below.
  s += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
  s += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  s += override(WORKBOOK_NAME, sheetMl + "sheet.main+xml");
  s += override(SHEET_NAME, sheetMl + "worksheet+xml");
  s += override(STYLES_NAME, sheetMl + "styles+xml");
  if (hasSharedStrings) s += override(SHARED_STRINGS_NAME, sheetMl + "sharedStrings+xml");
  s += override(CORE_NAME, "application/vnd.openxmlformats-package.core-properties+xml");
  s += override(APP_NAME, "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  s += "</Types>";
  return s;
}

std::string RootRelsXml() {
  std::string rels(OFFICE_RELS);
  std::string s(DECLARATION);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  s += relationship("rId1", rels + "/officeDocument", WORKBOOK_NAME);
  // This type belongs to the package namespace, not to OFFICE_RELS, so it is spelled out whole.
  s += relationship("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                    CORE_NAME);
  s += relationship("rId3", rels + "/extended-properties", APP_NAME);
  s += "</Relationships>";
  return s;
}

std::string CoreXml() {
  std::string s(DECLARATION);
  s += "<cp:coreProperties "
       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
       "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"></cp:coreProperties>";
  return s;
}

std::string AppXml() {
  std::string s(DECLARATION);
  s += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
       "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
       "<TotalTime>0</TotalTime><Application>";
  s += APPLICATION;
  s += "</Application></Properties>";
  return s;
}

std::string WorkbookXml() {
  std::string s(DECLARATION);
  s += "<workbook xmlns=\"";
  s += MAIN_NS;
  s += "\" xmlns:r=\"";
  s += OFFICE_RELS;
  // The r:id here must stay equal to the id that WorkbookRelsXml gives the sheet; the r prefix is
  // bound to OFFICE_RELS just above.
  s += "\"><workbookPr/><bookViews><workbookView activeTab=\"0\"/></bookViews>"
       "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" state=\"visible\" r:id=\"rId1\"/></sheets></workbook>";
  return s;
}

std::string WorkbookRelsXml(bool hasSharedStrings) {
  std::string rels(OFFICE_RELS);
  std::string s(DECLARATION);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // insideXl cuts the first three characters, so "xl/worksheets/sheet1.xml" becomes
  // "worksheets/sheet1.xml"; it suits only names that begin with "xl/".
  s += relationship("rId1", rels + "/worksheet", insideXl(SHEET_NAME));
  s += relationship("rId2", rels + "/styles", insideXl(STYLES_NAME));
  // The optional part has the last id, so leaving it out renumbers nothing.
  if (hasSharedStrings) s += relationship("rId3", rels + "/sharedStrings", insideXl(SHARED_STRINGS_NAME));
  s += "</Relationships>";
  return s;
}

std::string StylesXml() {
  std::string s(DECLARATION);
  s += "<styleSheet xmlns=\"";
  s += MAIN_NS;
  // Each count must equal the number of children, and the fontId, fillId, borderId and xfId values
  // are zero-based positions in these lists, so inserting an entry before another shifts what they
  // refer to.
  s += "\">"
       "<fonts count=\"1\"><font><sz val=\"12\"/><name val=\"Verdana\"/><family val=\"2\"/></font></fonts>"
       "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
       "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
       "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
       "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
       "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
       "applyAlignment=\"1\"><alignment horizontal=\"general\" vertical=\"bottom\"/></xf></cellXfs>"
       "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
       "</styleSheet>";
  return s;
}

}  // namespace xlsx
