/*
 * Takes two passes over the names, because whether number 0 counts depends on the highest number
 * among all the files.
 */
#include "verifier/workbook_numbers.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "layout/task_layout.hpp"

WorkbookNumbering NumberWorkbooks(const TextList& files, int64_t taskId) {
  WorkbookNumbering w;
  std::vector<std::optional<int64_t>> parsed;
  parsed.reserve(files.size());
  for (std::string_view f : files) {
    parsed.push_back(ParseWorkbookRelativeName(f, taskId));
    const auto& n = parsed.back();
    if (n && *n <= MAX_WORKBOOKS) w.last = std::max(w.last, *n);
    if (n && *n == 0) w.zeroBook = true;
  }
  for (const auto& n : parsed) {
    // Files numbered 0, 1 and 2 give last = 2, so 0 becomes -1; the upper bound also keeps the
    // int16_t cast from overflowing.
    const bool taken = n && (*n > 0 || w.last == 0) && *n <= MAX_WORKBOOKS;
    w.numberOf.push_back(taken ? static_cast<int16_t>(*n) : int16_t{-1});
  }
  return w;
}
