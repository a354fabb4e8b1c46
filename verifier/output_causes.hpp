#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "verifier/archive_index.hpp"
#include "verifier/problem.hpp"
#include "verifier/task_files.hpp"

// Causes in the outputs that would otherwise show as many problems, or as a
// problem in another's words; each is reported once, in its own words.

// The problem text of an archive whose directory could not be read: an
// archive with a comment after its end record is named as such (qrbatch
// writes none) instead of "no end of central directory record".
std::string ArchiveProblemText(const ArchiveIndex& a);

// Entry names that begin with "./" or hold "\" (written by another archiver):
// reported once for the archive with their count, and the names are then
// matched as "qr/1/A1.png" (ArchiveEntries::SetMatchNames) so that each entry
// is still matched with its file. RestoreEntryNames ends that once the
// entries are matched (messages and reads use the stored names).
void ReportEntryNameCause(ArchiveIndex& a, const ReportProblem& report);
void RestoreEntryNames(ArchiveIndex& a);

// Whether "{code}.png" is longer than a file name may be (255 bytes; on
// Windows 255 UTF-16 code units), so that qrbatch could not write the image.
bool ImageNameTooLong(std::string_view code);

// The files and folders under qr/ of a task checked without a prefix (it
// must be empty). When the image archive qrZipName is there too, the task
// was made with a prefix: one line says so instead of a line per file.
void ReportImagesWithoutPrefix(const FolderListing& qr, const std::string& qrZipName, const std::string& outDir,
                               const ReportProblem& report);
