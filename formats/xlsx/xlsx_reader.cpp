/*
 * Checks an archive against the parts a saved workbook consists of and parses the two that vary.
 * Part count and names settle the layout first, then the fixed parts are compared, then the shared
 * strings are read; the sheet comes last because its indices are checked against the number of
 * strings. The in-memory form wraps its buffer in a bounds-checked read function and takes the
 * same path.
 */
#include "formats/xlsx/xlsx_reader.hpp"

#include "formats/xlsx/package_parts.hpp"
#include "formats/xlsx/part_readers.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"
#include "formats/zip/zip_reader.hpp"

namespace xlsx {

Error ReadSharedStrings(std::string_view xml, TextList& strings) {
  SharedStringsReader reader(strings);
  if (Error e = reader.Feed(xml)) return e;
  return reader.Finish();
}

Error ReadSheetRows(std::string_view xml, size_t stringCount, std::vector<uint32_t>& rows) {
  SheetRowsReader reader(stringCount, rows);
  if (Error e = reader.Feed(xml)) return e;
  return reader.Finish();
}

Error ReadWorkbookAt(uint64_t file_nbytes, const zip::ReadAtFn& readAt, zip::EntryScratch& scratch, ReadBook& book) {
  // An error further down can leave book partly filled.
  book.strings.clear();
  book.rows = {};
  std::vector<zip::Entry> parts;
  if (Error e = zip::ReadDirectory(file_nbytes, readAt, parts)) return Error("container: " + e.Text());
  const bool hasStrings = parts.size() == 9;
  const std::string_view names[9] = {CONTENT_TYPES_NAME, ROOT_RELS_NAME, CORE_NAME,           APP_NAME,  WORKBOOK_NAME,
                                     WORKBOOK_RELS_NAME, STYLES_NAME,    SHARED_STRINGS_NAME, SHEET_NAME};
  const std::string fixed[7] = {ContentTypesXml(hasStrings), RootRelsXml(), CoreXml(), AppXml(), WorkbookXml(),
                                WorkbookRelsXml(hasStrings), StylesXml()};
  if (parts.size() != 8 && parts.size() != 9)
    return Error("container: " + std::to_string(parts.size()) + " parts, not the 8 or 9 of a workbook");
  for (size_t i = 0, k = 0; i < parts.size(); ++i, ++k) {
    // i counts parts in the archive, k places in names: with 8 parts, i = 7 moves on to k = 8, the
    // sheet.
    if (!hasStrings && k == 7) ++k;  // no shared strings
    if (parts[i].name != names[k])
      return Error("part " + std::to_string(i + 1) + " is " + parts[i].name + ", not " + std::string(names[k]));
  }
  // Each part inflated piece by piece into what reads it; a part's own damage
  // (CRC-32, sizes, stream) is the container's.
  const auto readPart = [&](size_t i, SharedStringsReader* strings, SheetRowsReader* sheet,
                            std::string_view fixedPart) -> Error {
    // Keeps the parser's error apart from the container's. The callback returns a mere marker to
    // stop the stream, and parsed is tested first afterwards, so the marker never hides the real
    // message.
    Error parsed;
    size_t at = 0;
    Error e = zip::StreamEntry(parts[i], readAt, scratch, [&](std::string_view piece) -> Error {
      if (strings != nullptr) {
        parsed = strings->Feed(piece);
      } else if (sheet != nullptr) {
        parsed = sheet->Feed(piece);
      } else if (fixedPart.substr(at, piece.size()) != piece) {
        parsed = Error("part " + parts[i].name + " is not as written");
      }
      // After a match, at is still within fixedPart: substr clips at its end, so a piece running
      // past it compares unequal.
      at += piece.size();
      return parsed ? Error("stopped") : Error();
    });
    if (parsed) return parsed;
    if (e) return Error("container: entry " + std::to_string(i + 1) + " (" + parts[i].name + "): " + e.Text());
    if (strings != nullptr) return strings->Finish();
    if (sheet != nullptr) return sheet->Finish();
    return {};
  };
  for (size_t i = 0, k = 0; i < parts.size(); ++i, ++k) {
    if (!hasStrings && k == 7) ++k;
    if (k >= 7) continue;
    // A fixed part is known by its size before a byte of it is inflated.
    if (parts[i].uncompressedSize != fixed[k].size()) return Error("part " + parts[i].name + " is not as written");
    if (Error e = readPart(i, nullptr, nullptr, fixed[k])) return e;
  }
  if (hasStrings) {
    SharedStringsReader strings(book.strings);
    if (Error e = readPart(7, &strings, nullptr, {})) return e;
    if (book.strings.empty()) return Error("shared strings: an empty table is never written");
    book.strings.shrink_to_fit();  // held until the images are matched with the rows
  }
  // Without shared strings the count is 0, so no row may refer to a string.
  SheetRowsReader sheet(book.strings.size(), book.rows);
  return readPart(parts.size() - 1, nullptr, &sheet, {});
}

Error ReadWorkbook(std::string_view file, ReadBook& book) {
  const auto readAt = [&](uint64_t offset, size_t nbytes, std::string& out) -> Error {
    // Compares by subtraction because offset + nbytes could wrap; the first test keeps the
    // difference from going below zero. With 100 bytes, offset 90 and nbytes 20, 10 < 20 gives the
    // error.
    if (offset > file.size() || file.size() - offset < nbytes) return Error("read beyond the end of the archive");
    out.assign(file.substr(static_cast<size_t>(offset), nbytes));
    return {};
  };
  zip::EntryScratch scratch;
  return ReadWorkbookAt(file.size(), readAt, scratch, book);
}

}  // namespace xlsx
