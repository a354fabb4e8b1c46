#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "generator/generation_counts.hpp"
#include "generator/qrfoders.hpp"
#include "layout/task_layout.hpp"
#include "platform/error.hpp"

namespace xlsx {
struct Workbook;
}

// The listing workbooks of a run: every taken line, prefix in front, one row
// each; at most ROWS_PER_WORKBOOK rows per workbook, saved under WorkbookName
// in the workbook folder (layout/task_layout.hpp).

struct Listing {
  const QrFoders* folders = nullptr;
  GenerationCounts* counts = nullptr;    // where a saved workbook is counted, or nowhere
  std::unique_ptr<xlsx::Workbook> book;  // the current workbook
  std::string cell;                      // scratch for the cell text
  Listing();
  ~Listing();
};

// The path of workbook number n.
std::string WorkbookPath(const QrFoders& folders, int64_t n);

// Each of the functions below that returns an error has printed its
// "[error] : " line already; callers only pass the error on.

// Makes a new empty workbook with its sheet "Sheet1" the current one. Prints
// "[error] : 创建Excel的Sheet失败" and returns the error when that fails.
Error OpenWorkbook(Listing& listing);

// Before the first line of a new workbook: prints "[debug] : 进来几次", saves
// the current workbook under number WorkbooksFor(total) and opens a new
// one. Prints "[error] : 保存Excel失败" or "[error] : 创建Excel的Sheet失败",
// reports a shortfall (the scan ends there, so later lines are missing) and
// returns the error when that fails.
Error RollWorkbook(Listing& listing, int64_t total);

// Appends one row whose cell holds prefix + line. A text longer than a cell
// holds is listed cut to the cell limit and reported as a shortfall.
void ListLine(Listing& listing, std::string_view prefix, std::string_view line);

// Saves the current workbook under its final number, WorkbooksFor(total). Prints "[error] : 保存Excel失败"
// and returns the error when that fails.
Error FinalSave(Listing& listing, int64_t total);
