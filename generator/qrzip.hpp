#pragma once

// The task's result archives: the workbook folder and the image folder packed
// into the archive folder.

#include <string>

#include "generator/archive_folder.hpp"
#include "generator/qrfoders.hpp"
#include "platform/error.hpp"

// Archive paths: ArchiveName (layout/task_layout.hpp) joined to ZipFolderPath.
std::string ExcelArchivePath(const QrFoders& folders);
std::string ImageArchivePath(const QrFoders& folders);

// Archives ExcelFolderPath to ExcelArchivePath. On failure no archive file is
// left and the error is returned.
Error ArchiveExcel(const QrFoders& folders);

// Archives QrImageFolderPath to ImageArchivePath, likewise, taking the
// entries the image workers spilled (when spill is given) for the files they
// wrote instead of reading those back: the same archive, byte for byte.
// With the environment variable SPILL_DIAGNOSTIC set, it then says on
// standard error how many entries came from the spill and how many files
// were read back:
//   [diagnostic] image archive: 999 entries from the spill, 1 files read back
Error ArchiveFile(const QrFoders& folders, ImageSpill* spill = nullptr);
inline constexpr const char* SPILL_DIAGNOSTIC = "QRBATCH_SPILL_DIAGNOSTIC";
