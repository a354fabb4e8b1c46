#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rules of a task's folders and file names, computed from what the task
// record holds (its number, whether it has a prefix, images per subfolder).
// qrbatch makes its output tree by them and qrbatch-verify finds what it must
// check by them, so that the two programs cannot disagree on a name:
//
//   {input}/Server/task{id}/                   the source folder
//   {input}/Client/task{id}.lock               the task's lock
//   {input}/Client/task{id}/                   the output folder
//       excel/execl{id}-{n}.xlsx               workbook n, ROWS_PER_WORKBOOK rows at most
//       qr/{k}/{code}.png                      the image of a row in subfolder k
//       zip/{f}excel{id}.zip, zip/{f}qr{id}.zip  the archives; f is 1 with a prefix, else 0
//       running.txt                            the heartbeat
//       qrbatch-run.json                       the run record (layout/run_record.hpp)
//
// Rows are numbered from 0 across the workbooks, in the order the scan takes
// the lines; workbooks and image subfolders from 1.

inline constexpr const char* SERVER_FOLDER = "Server";  // below the input root: the sources
inline constexpr const char* CLIENT_FOLDER = "Client";  // below the input root: the outputs
inline constexpr const char* EXCEL_FOLDER = "excel";    // below the output folder
inline constexpr const char* IMAGE_FOLDER = "qr";
inline constexpr const char* ARCHIVE_FOLDER = "zip";
inline constexpr const char* STATUS_FILE = "running.txt";
inline constexpr const char* RUN_RECORD_FILE = "qrbatch-run.json";
// The record is written under this name first and renamed, so it is whole or absent.
inline constexpr const char* RUN_RECORD_TEMP_FILE = "qrbatch-run.json.tmp";
inline constexpr std::string_view WORKBOOK_STEM = "execl";  // "execl{id}-{n}.xlsx"
inline constexpr std::string_view WORKBOOK_SUFFIX = ".xlsx";
inline constexpr std::string_view IMAGE_SUFFIX = ".png";

// Rows of every workbook but the last; a new workbook begins after as many.
inline constexpr int64_t ROWS_PER_WORKBOOK = 1000000;

// "task{id}": the name of the task's source and output folders.
std::string TaskFolderName(int64_t taskId);
// "task{id}.lock", beside the output folder.
std::string TaskLockName(int64_t taskId);

// Paths below the input root, joined with the platform's separator.
std::string SourceFolderPath(const std::string& input, int64_t taskId);  // {input}/Server/task{id}
std::string ClientFolderPath(const std::string& input);                  // {input}/Client
std::string OutputFolderPath(const std::string& input, int64_t taskId);  // {input}/Client/task{id}
std::string TaskLockPath(const std::string& input, int64_t taskId);      // {input}/Client/task{id}.lock

// Every number in an output name is spelled as std::to_string spells it:
// decimal digits without a sign or a leading zero ("0" alone is 0). Each
// Parse function reads a name back only when it is spelled exactly as its
// builder spells it, so that Parse(Build(x)) gives x back and any other
// spelling ("01", "+1", " 1", "1a", a number past 64 bits) is no such name:
// `qr/01/` is no image subfolder, `execl12-01.xlsx` no workbook.

// "execl{id}-{n}.xlsx", workbook number n (0 for the one workbook of a run
// that took no lines), and its number n >= 0 back.
std::string WorkbookName(int64_t taskId, int64_t n);
std::optional<int64_t> ParseWorkbookName(std::string_view name, int64_t taskId);

enum class ArchiveKind { Workbooks, Images };
// "{f}excel{id}.zip" or "{f}qr{id}.zip"; f is "1" when the task has a prefix.
std::string ArchiveName(ArchiveKind kind, int64_t taskId, bool withPrefix);

// "{code}.png": the image of a code, named by the code's own bytes, and the
// code back.
std::string ImageFileName(std::string_view code);
std::optional<std::string_view> ParseImageFileName(std::string_view name);
// The path of a code's image in an image subfolder as the image workers
// write it, subfolderPath + "/" + "{code}.png", into out (no allocation once
// out has held a path as long); returns where "{code}.png" begins in it.
size_t ImagePathInto(std::string& out, std::string_view subfolderPath, std::string_view code);

// "{k}": the name of image subfolder k (from 1) in the image folder, and k
// back (k >= 1).
std::string ImageSubfolderName(int64_t subfolder);
std::optional<int64_t> ParseImageSubfolderName(std::string_view name);

// An item directly in an image subfolder, as a path below the image folder
// with "/" between levels: "{k}/{file}", file a name without "/". Nothing
// for anything else (a file beside the subfolders, deeper levels, a folder
// that is no subfolder's name).
struct ImageFolderItem {
  int64_t subfolder = 0;
  std::string_view file;  // points into the parsed text
};
std::optional<ImageFolderItem> ParseImageFolderItem(std::string_view belowImageFolder);

// Names relative to the output folder, levels joined by "/", as qrbatch-verify
// and the archive entries name them: "excel/execl12-1.xlsx", "qr/3",
// "qr/3/A001.png", "zip/1qr12.zip"; and their numbers (and code) back.
std::string WorkbookRelativeName(int64_t taskId, int64_t n);
std::optional<int64_t> ParseWorkbookRelativeName(std::string_view name, int64_t taskId);
std::string ImageSubfolderRelativeName(int64_t subfolder);
std::optional<int64_t> ParseImageSubfolderRelativeName(std::string_view name);  // "qr/{k}" exactly
std::string ImageRelativeName(int64_t subfolder, std::string_view code);
struct ImageOfCode {
  int64_t subfolder = 0;
  std::string_view code;  // points into the parsed text
};
std::optional<ImageOfCode> ParseImageRelativeName(std::string_view name);
// The subfolder k of anything in it: a name that begins "qr/{k}/".
std::optional<int64_t> ParseImageSubfolderOf(std::string_view name);
std::string ArchiveRelativeName(ArchiveKind kind, int64_t taskId, bool withPrefix);

// The workbook (from 1) that lists row (from 0), and the row's place in it
// (from 0).
int64_t WorkbookOfRow(int64_t row);
int64_t RowInWorkbook(int64_t row);
// The first row of workbook n (n from 1).
int64_t FirstRowOfWorkbook(int64_t n);
// Whether row begins a workbook after the first (the one before it is full).
bool StartsNextWorkbook(int64_t row);
// The number of workbooks that list rows rows: the number of the last one
// (0 for no rows).
int64_t WorkbooksFor(int64_t rows);

// The image subfolder (from 1) of row (from 0), with perFolder images per
// subfolder (perFolder > 0), and whether row is the first of its subfolder.
int64_t SubfolderOfRow(int64_t row, int64_t perFolder);
bool StartsSubfolder(int64_t row, int64_t perFolder);
