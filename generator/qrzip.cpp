#include "generator/qrzip.hpp"

#include "layout/task_layout.hpp"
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
  return ArchiveFolder(folders.QrImageFolderPath, ImageArchivePath(folders), spill);
}
