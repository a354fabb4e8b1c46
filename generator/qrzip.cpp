/*
 * Packs the workbook folder and the image folder into one archive each. Both archive paths come
 * from one helper, so callers asking for a path get the one the archiving writes to.
 */
#include "generator/qrzip.hpp"

#include "layout/task_layout.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"

namespace {

std::string archivePath(const QrFoders& folders, ArchiveKind kind) {
  return JoinPath({folders.ZipFolderPath, ArchiveName(kind, folders.TaskId, !folders.Prefix.empty())});
}

}  // namespace

std::string ExcelArchivePath(const QrFoders& folders) { return archivePath(folders, ArchiveKind::Workbooks); }

std::string ImageArchivePath(const QrFoders& folders) { return archivePath(folders, ArchiveKind::Images); }

Error ArchiveExcel(const QrFoders& folders) {
  return ArchiveFolder(folders.ExcelFolderPath, ExcelArchivePath(folders));
}

Error ArchiveFile(const QrFoders& folders, ImageSpill* spill) {
  ArchiveCounts counts;
  Error e = ArchiveFolder(folders.QrImageFolderPath, ImageArchivePath(folders), spill, &counts);
  // Reached after a failed archiving too: the counts are then printed as they stand, and e is
  // still returned below.
  if (DiagnosticRequested(SPILL_DIAGNOSTIC)) {
    PrintDiagnosticLine("[diagnostic] image archive: " + std::to_string(counts.fromSpill) +
                        " entries from the spill, " + std::to_string(counts.readBack) + " files read back");
  }
  return e;
}
