#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xlsx/xlsx_reader.hpp"
#include "verifier/source_check.hpp"

// Causes in -prefix that touch every row, each said once with the rows it
// affects, so that no row or image is reported for them one by one:
// - the rows do not begin with -prefix (another prefix was used), or they
//   are their source lines behind another beginning (a shorter or longer
//   form of the run's prefix, or none): the line names the rows' actual
//   beginning, and the rows and their images are not checked; without the
//   source, a shorter or longer form shows in the images' names instead;
// - a prefix that a workbook cannot carry (generator/unlistable.hpp): the
//   rows list it with U+FFFD, which is what qrbatch made, not another
//   -prefix; said in qrbatch's words.

enum class PrefixCause {
  Matches,      // the rows begin with -prefix, or with the form a workbook lists it in
  NoRowBegins,  // no row begins with -prefix
  OtherPrefix,  // every row is its source line (or its image's name) behind another beginning than -prefix
};

// Whether a file of this relative name ("qr/1/A1.png") is in the output
// folder; empty when the task has no images.
using ImageExists = std::function<bool(const std::string& name)>;

// -prefix as a workbook lists it (U+FFFD for the bytes it cannot carry).
std::string ListedPrefix(std::string_view prefix);

// Checks the rows read (bookOf[1..last], null: not read) against c.prefix
// and reports what PrefixCause says, once; src is null when the source is
// not compared. rows: the rows read; rowsWithoutPrefix: those that begin
// with neither form of -prefix; fileCount: -count.
PrefixCause CheckPrefix(const SourceLines* src, const RowCompare& c, const std::vector<const xlsx::ReadBook*>& bookOf,
                        int64_t last, int64_t rows, int64_t rowsWithoutPrefix, int64_t fileCount,
                        const ImageExists& exists);
