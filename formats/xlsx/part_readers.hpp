#pragma once

// Readers of the two large parts of a workbook, fed piece by piece as they
// are inflated (formats/zip/entry_stream.hpp), so that neither part is ever
// held whole: each keeps only the bytes of an element not yet complete,
// bounded by the largest element the writer makes, and fails on a longer
// one. Fed whole (one Feed, then Finish) they give the same results and the
// same errors as fed in any pieces.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "text/text_list.hpp"

namespace xlsx {

// The shared-string part (<sst count=".." uniqueCount=".."><si><t>..</t></si>...</sst>)
// into strings, each unescaped as a spreadsheet reader shows it.
class SharedStringsReader {
 public:
  explicit SharedStringsReader(TextList& strings);
  Error Feed(std::string_view piece);
  // After the last piece: the part must be complete.
  Error Finish();

 private:
  Error parse(bool final);
  TextList& strings_;
  std::string pending_;  // bytes not yet parsed
  bool headDone_ = false;
  bool ended_ = false;  // </sst> seen
  uint64_t unique_ = 0;
  std::string raw_, text_;
};

// The sheet part's rows: per row the index of its shared string, or
// NO_STRING; every index below stringCount; rows numbered 1, 2, ... up to
// MAX_ROWS; the dimension (A1:A{N}, A1 for 0 or 1 rows) checked at Finish.
class SheetRowsReader {
 public:
  SheetRowsReader(size_t stringCount, std::vector<uint32_t>& rows);
  Error Feed(std::string_view piece);
  Error Finish();

 private:
  enum class Stage { Head, Rows, Tail };
  Error parse(bool final);
  size_t stringCount_;
  std::vector<uint32_t>& rows_;
  std::string pending_;
  Stage stage_ = Stage::Head;
  uint64_t last_ = 0;  // the dimension's last row, 0 for A1
};

}  // namespace xlsx
