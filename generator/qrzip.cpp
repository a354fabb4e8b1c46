#include "generator/qrzip.hpp"

#include <charconv>

#include "platform/paths.hpp"

namespace {

// "{flag}{kind}{id}.zip" joined to the archive folder; flag 1 with a prefix.
std::string archivePath(const QrFoders& folders, const char* kind) {
  char id[24];
  auto [end, ec] = std::to_chars(id, id + sizeof id, folders.TaskId);
  (void)ec;  // 24 characters hold every 64-bit number
  std::string name = folders.Prefix.empty() ? "0" : "1";
  name += kind;
  name.append(id, end);
  name += ".zip";
  return JoinPath({folders.ZipFolderPath, name});
}

}  // namespace

std::string ExcelArchivePath(const QrFoders& folders) { return archivePath(folders, "excel"); }

std::string ImageArchivePath(const QrFoders& folders) { return archivePath(folders, "qr"); }

Error ArchiveExcel(const QrFoders& folders) {
  return ArchiveFolder(folders.ExcelFolderPath, ExcelArchivePath(folders));
}

Error ArchiveFile(const QrFoders& folders, ImageSpill* spill) {
  return ArchiveFolderWith(folders.QrImageFolderPath, ImageArchivePath(folders), PipelineOptions(), spill);
}
