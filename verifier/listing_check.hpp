#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/xlsx/xlsx_reader.hpp"
#include "formats/xlsx/xlsx_workbook.hpp"
#include "verifier/prefix_cause.hpp"
#include "verifier/source_check.hpp"

// The listing's rows as a whole, once every workbook is read: causes that
// affect many rows are reported once, the rows are compared with the source,
// and a workbook that is missing or cannot be read is replaced by the rows
// the source says it must hold, so that its images are still checked.

struct ListingOutcome {
  std::vector<std::unique_ptr<xlsx::ReadBook>> built;  // rows rebuilt from the source
  std::vector<bool> unchecked;                         // by workbook number: neither read nor rebuilt
  int64_t unreadable = 0;  // workbooks missing or unreadable, up to the last one the source needs
  bool noPrefix = false;   // the rows are not made with the prefix (reported once)
  // Without the source: the last workbook could not be read, so rows may
  // lie past it (their images are not called extra).
  bool restUnchecked = false;
  int64_t rowsWithoutPrefix = 0;
};

// bookOf[n] is workbook n as read (null: missing or unreadable), n from 1 to
// last; src is null when the source is not compared. Grows last (and bookOf)
// to the workbooks the source needs, reporting the missing ones, and points
// bookOf at the rebuilt ones.
// firstReported: the first workbook is missing and reported already.
// fileCount and exists (empty without images): -count and the image files,
// for a -prefix that shows only in the images' names.
ListingOutcome CheckListing(const SourceLines* src, const RowCompare& c, std::vector<const xlsx::ReadBook*>& bookOf,
                            int64_t& last, bool firstReported, int64_t fileCount, const ImageExists& exists);

// The text of row j of a workbook as read.
inline std::string_view RowText(const xlsx::ReadBook& b, size_t j) {
  return b.rows[j] == xlsx::NO_STRING ? std::string_view() : std::string_view(b.strings[b.rows[j]]);
}

// The position of an image file (its relative name) in the image folder's
// listing, or -1.
using ImageFileOf = std::function<int64_t(const std::string& name)>;

// The number of images per subfolder the image files are laid out for: the
// rows from the first on whose image is in "qr/1/" (fileOf(name): its file's
// position in the listing of `files` files, or -1), when the next row's image
// is in "qr/2/" and a later row's where that number puts it. A row that
// repeats the code of an earlier one of them finds that row's file in "qr/1/"
// whatever the number, so the number may end anywhere among the rows past
// the last new code: -count stands when it ends there, unless a smaller
// number that fits ends it at a row whose code is in "qr/2/" while no row of
// the second subfolder under -count has that code; otherwise the smallest
// number that fits. Returns fileCount when the files fit it or no other
// number fits them; otherwise reports once that the images are laid out for
// another -count (they are then checked as laid out).
int64_t ImagesPerFolder(const std::vector<const xlsx::ReadBook*>& bookOf, int64_t last, const RowCompare& c,
                        int64_t fileCount, size_t files, const ImageFileOf& fileOf);

// Whether image subfolder number subfolder (layout/task_layout.hpp:
// ParseImageSubfolderOf; nothing for a name in no subfolder) holds rows of a
// workbook that was not checked (its images are then not called extra).
bool SubfolderUnchecked(const ListingOutcome& l, std::optional<int64_t> subfolder, int64_t fileCount);
