#pragma once

#include <cstdint>
#include <vector>

#include "text/text_list.hpp"

// Which files of the workbook folder are the task's numbered workbooks.

// Workbook numbers taken as such: 32,767 workbooks are 32,767 million rows,
// beyond any run; a file numbered higher is an extra file (and no table of
// that many workbooks is made for it).
inline constexpr int64_t MAX_WORKBOOKS = INT16_MAX;

struct WorkbookNumbering {
  std::vector<int16_t> numberOf;  // per file: its workbook number, or -1 for an extra file
  int64_t last = 0;               // the highest number taken (0: none but maybe execl{id}-0)
  bool zeroBook = false;          // execl{id}-0.xlsx is there
};

// Numbers the files (relative names): a file is workbook n when its name
// says n (layout/task_layout.hpp: ParseWorkbookRelativeName, so n >= 0 in
// decimal without a leading zero), n is at most MAX_WORKBOOKS, and n is not
// 0 beside numbered ones (execl{id}-0.xlsx belongs to a run that took no
// lines, alone).
WorkbookNumbering NumberWorkbooks(const TextList& files, int64_t taskId);
