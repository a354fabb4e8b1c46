#include "formats/xlsx/xlsx_writer.hpp"

#include <functional>
#include <thread>

#include "formats/deflate/deflate.hpp"
#include "formats/xlsx/package_parts.hpp"
#include "formats/xlsx/part_cursor.hpp"
#include "formats/xlsx/shared_strings_xml.hpp"
#include "formats/xlsx/sheet_xml.hpp"
#include "formats/zip/zip_writer.hpp"
#include "platform/threads.hpp"

namespace xlsx {

namespace {

// Deflate level of every entry. The XML is so repetitive that level 1
// already shrinks the sheet about tenfold; higher levels take several times
// as long for a few percent less.
constexpr int DEFLATE_LEVEL = 1;

// XML is made and compressed in pieces of about this size, so that a large
// part never exists uncompressed as a whole.
constexpr size_t PIECE_NBYTES = size_t(1) << 20;

// From this many rows on, the sheet is compressed on a second thread (below
// it the thread would cost more than it saves).
constexpr size_t PARALLEL_MIN_ROWS = 4096;

using PieceFn = void (*)(const Workbook&, PartCursor&, size_t, std::string&);

// A part deflated piece by piece.
struct DeflatedPart {
  std::string bytes;            // compressed bytes not yet handed to a writer
  uint32_t crc = 0;             // CRC-32 of the XML
  uint64_t size = 0;            // bytes of XML
  uint64_t compressedSize = 0;  // bytes of Deflate output
  bool outOfMemory = false;     // zlib failed
  Error writeError;             // the writer failed
};

// Makes the part with piece and deflates it. With a writer, every piece's
// output goes straight into its current entry; without one it collects in
// part.bytes.
void deflatePart(const Workbook& wb, PieceFn piece, zip::Writer* w, DeflatedPart& part) {
  deflate_codec::RawDeflate deflater(DEFLATE_LEVEL);
  std::string xml;
  PartCursor cur;
  while (!cur.done) {
    xml.clear();
    piece(wb, cur, PIECE_NBYTES, xml);
    part.crc = deflate_codec::Crc32(part.crc, xml.data(), xml.size());
    part.size += xml.size();
    size_t before = part.bytes.size();
    if (!deflater.Feed(xml.data(), xml.size(), cur.done, part.bytes)) {
      part.outOfMemory = true;
      return;
    }
    part.compressedSize += part.bytes.size() - before;
    if (w != nullptr) {
      part.writeError = zip::WriteCompressed(*w, part.bytes.data(), part.bytes.size());
      part.bytes.clear();
      if (part.writeError) return;
    }
  }
}

Error partError(const DeflatedPart& part, const std::string& path) {
  if (part.writeError) return part.writeError;
  if (part.outOfMemory) return Error("save " + path + ": out of memory while compressing");
  return {};
}

Error addSmall(zip::Writer& w, std::string_view name, const std::string& xml) {
  return zip::AddEntry(w, name, xml.data(), xml.size(), DEFLATE_LEVEL);
}

// Creates the file and writes every entry before the sheet: the fixed parts,
// then the shared strings, streamed.
Error writeLeadingParts(zip::Writer& w, const Workbook& wb, const std::string& path) {
  bool hasStrings = StringCount(wb.strings) > 0;
  if (Error e = zip::Create(w, path)) return e;
  if (Error e = addSmall(w, CONTENT_TYPES_NAME, ContentTypesXml(hasStrings))) return e;
  if (Error e = addSmall(w, ROOT_RELS_NAME, RootRelsXml())) return e;
  if (Error e = addSmall(w, CORE_NAME, CoreXml())) return e;
  if (Error e = addSmall(w, APP_NAME, AppXml())) return e;
  if (Error e = addSmall(w, WORKBOOK_NAME, WorkbookXml())) return e;
  if (Error e = addSmall(w, WORKBOOK_RELS_NAME, WorkbookRelsXml(hasStrings))) return e;
  if (Error e = addSmall(w, STYLES_NAME, StylesXml())) return e;
  if (!hasStrings) return {};
  if (Error e = zip::BeginEntry(w, SHARED_STRINGS_NAME)) return e;
  DeflatedPart strings;
  deflatePart(wb, AppendSharedStringsPiece, &w, strings);
  if (Error e = partError(strings, path)) return e;
  return zip::EndEntry(w, strings.crc, strings.size, strings.compressedSize);
}

}  // namespace

Error Save(const Workbook& wb, const std::string& path) {
  if (wb.rows.size() > MAX_ROWS) {
    return Error("save " + path + ": " + std::to_string(wb.rows.size()) + " rows, more than a sheet holds (" +
                 std::to_string(MAX_ROWS) + ")");
  }

  // The sheet is deflated into memory on a second thread (it shrinks to a
  // few percent of its XML) while this thread writes the other parts. Should
  // no thread be had, it is deflated here afterwards.
  DeflatedPart sheet;
  std::thread worker;
  if (wb.rows.size() >= PARALLEL_MIN_ROWS) {
    (void)StartThread([&wb, &sheet] { deflatePart(wb, AppendSheetPiece, nullptr, sheet); }, worker);
  }
  bool inlineSheet = !worker.joinable();

  zip::Writer w;
  Error err = writeLeadingParts(w, wb, path);
  if (!inlineSheet) worker.join();
  if (!err && inlineSheet) deflatePart(wb, AppendSheetPiece, nullptr, sheet);
  if (!err) err = partError(sheet, path);
  if (!err) err = zip::BeginEntry(w, SHEET_NAME);
  if (!err) err = zip::WriteCompressed(w, sheet.bytes.data(), sheet.bytes.size());
  if (!err) err = zip::EndEntry(w, sheet.crc, sheet.size, sheet.compressedSize);
  if (!err) err = zip::Finish(w);
  if (err) zip::Abandon(w);
  return err;
}

}  // namespace xlsx
