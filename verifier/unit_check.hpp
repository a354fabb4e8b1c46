#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/deflate/inflate.hpp"
#include "formats/xlsx/xlsx_reader.hpp"
#include "platform/files.hpp"
#include "verifier/archive_index.hpp"
#include "verifier/image_check.hpp"
#include "verifier/options.hpp"
#include "verifier/problem.hpp"
#include "verifier/task_files.hpp"

class ReportWriter;

// The units of a verification: each file below the output folder with its
// archive entry, read once on one of the workers and checked as what it is
// (a workbook, an image, or just the same bytes as its entry).

// One worker's buffers and its own handles on the two archives.
struct Worker {
  ImageScratch image;
  deflate_codec::Inflater zipInflater;
  EntryWork entryWork{&zipInflater, {}, {}, {}, {}, {}, nullptr, 0};
  std::string file, text;
  FileHandle excelZip, qrZip;
  // The folder of the last file opened, kept open: the next file of the
  // same folder (most units a worker takes in a row) is opened by its name.
  FolderHandle folder;
  std::string folderName;  // relative ("qr/12"); empty: none opened yet
  ~Worker() {
    if (excelZip.IsOpen()) (void)Close(excelZip, "");  // read only: nothing to lose
    if (qrZip.IsOpen()) (void)Close(qrZip, "");
    CloseFolder(folder);
  }
};

inline constexpr uint32_t NO_FILE = UINT32_MAX;  // a unit of an entry without a file

// A file below the output folder, the archive entry of the same name, and
// for an image the row it is first named by (its code is in its name). 24
// bytes: a unit per image of a million.
struct Unit {
  uint32_t file = NO_FILE;  // in the folder's listing ("qr/1/A001.png"); NO_FILE for an entry without a file
  uint32_t rows = 0;        // rows that show this code
  uint64_t firstRow = 0;    // 1-based, across the workbooks
  int32_t entry = -1;       // in the folder's archive, or -1
  int16_t workbook = -1;    // a workbook's number
  bool image = false;       // an image that rows account for
};

// What checking one unit found (its problems are printed in unit order).
struct UnitResult {
  std::vector<Problem> problems;
  bool readBack = false;  // an image that passed every check
  std::optional<xlsx::ReadBook> book;
};

// One verification: its options and settings, and the problems counted.
struct VerifyRun {
  VerifyOptions opts;
  std::string outDir;  // native
  int threads = 1;
  int64_t problems = 0;
  int64_t startNs = 0;
  bool showProgress = false;
  // By an image unit's first row: the text its image holds, where its name
  // does not give it (a code a workbook cannot carry, on Windows).
  const std::unordered_map<uint64_t, std::string>* imageTexts = nullptr;
  bool sentences = true;           // the console's lines on standard output (not with "-report -")
  ReportWriter* report = nullptr;  // the report, when one is written
};

// An entry without a file: compared with nothing, read for its own soundness.
Unit EntryUnit(int64_t entry);

// The sink of every problem: prints "[error] : " + message (unless the
// report takes standard output), writes it into the report and counts it.
void AddProblem(VerifyRun& run, Problem p);

// "excel/execl12-1.xlsx 第3行": row (from 0) where the workbooks list it.
std::string RowLabel(int64_t row, int64_t taskId);

// Runs the units on the workers and prints their problems in unit order;
// take(i, result) receives each unit's result in order. Units are run in
// batches, so that results are held for one batch only. excel: the units are
// the workbook folder's (a is its archive), else the image folder's.
void RunUnits(VerifyRun& run, const std::vector<Unit>& units, const FolderListing& listing, const ArchiveIndex& a,
              bool excel, std::vector<std::unique_ptr<Worker>>& workers, const char* what,
              const std::function<void(size_t i, UnitResult& r)>& take);
