#pragma once

#include <string>
#include <vector>

// Exit statuses of qrbatch-verify.
inline constexpr int VERIFY_OK = 0;        // everything checked, nothing wrong
inline constexpr int VERIFY_PROBLEMS = 1;  // something is wrong or missing
inline constexpr int VERIFY_USAGE = 2;     // option error or help request
inline constexpr int VERIFY_RUNNING = 3;   // a run of qrbatch holds the task: nothing was checked

// What qrbatch-verify shares with qrbatch, and what it holds against it on
// its own:
// - Shared, the rules of the output tree (layout/task_layout.hpp): the task's
//   folder names, workbook, archive and image names, rows per workbook, the
//   workbook and the image subfolder of row i. A name is a convention, not a
//   result: restating it here would only let the two programs drift apart.
//   Likewise the source scan (generator/source_scan), so that the rows are
//   held against exactly the lines a run takes, and the rule of which codes
//   can name a file (generator/image_name).
// - Independent, every byte qrbatch wrote: the archives are read by the
//   verifier's own strict readers (archive_index: central directory, CRC-32,
//   sizes, name marks), the workbooks by formats/xlsx's reader, the images
//   by their own PNG check, their module grid laid out apart from the
//   encoder's placement (formats/qr/read_layout) and read back by
//   formats/qr/qr_reader, which corrects nothing.
//
// The whole check of a finished task's output folder, with its console
// lines; changes nothing on disk. args[0] is the program's path. Returns the
// exit status.
int RunVerify(const std::vector<std::string>& args);
