#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/source_scan.hpp"
#include "verifier/problem.hpp"

// The source half of a verification: the lines a complete run takes from
// {input}/Server/task{id} (read with qrbatch's own scan) and their comparison
// with the rows of the listing workbooks. Every problem names the source file
// and line.

struct SourceLines {
  enum class Folder { Found, Missing, NotAFolder } folder = Folder::Missing;
  std::string root;            // the source folder as given
  std::string text;            // every taken line, one after the other
  std::vector<uint64_t> ends;  // line i ends at ends[i] in text
  struct File {
    std::string name;  // relative to the source folder
    uint64_t first;    // index of its first taken line
  };
  std::vector<File> files;              // in scan order
  std::vector<SourceProblem> problems;  // what the scan could not read
  std::vector<std::string> notRead;     // text files the scan never reached after it ended early

  size_t size() const { return ends.size(); }
  std::string_view line(size_t i) const;
  // "源文件 a.txt 第3行" for line i.
  std::string where(size_t i) const;
};

// Scans sourcePath with up to amount lines, exactly as qrbatch does.
SourceLines ReadSourceLines(const std::string& sourcePath, int64_t amount);

// Reports the source folder's state and what the scan could not read.
// Returns false when there is nothing to compare the rows with (no folder).
bool ReportSource(const SourceLines& src, const ReportProblem& report);

// The cell text a workbook holds for prefix + line: cut to what a cell
// holds, bytes that are not UTF-8 (and characters XML cannot carry) as U+FFFD.
std::string ExpectedCellText(std::string_view prefix, std::string_view line);

// The comparison of the rows with the source lines, workbook by workbook.
struct RowCompare {
  const SourceLines* src = nullptr;
  std::string prefix;
  int64_t taskId = 0;
  ReportProblem report;
};

// Compares the rows of workbook number book (from 1) with the source lines
// it must hold; rowAt(j) is the text of its row j (from 0).
void CompareBookRows(const RowCompare& c, int64_t book, size_t rowCount,
                     const std::function<std::string_view(size_t)>& rowAt);

// The source lines past workbook lastBook (0: no numbered workbook), which
// no workbook on disk lists.
void ReportUnlistedTail(const RowCompare& c, int64_t lastBook);
