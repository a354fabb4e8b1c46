#include "layout/task_layout.hpp"

#include <charconv>

#include "platform/paths.hpp"

namespace {

// The number n >= 0 that std::to_string spells as digits: decimal digits
// without a sign or a leading zero ("0" alone is 0), within 64 bits. Every
// number in an output name is spelled so, and read back only so.
std::optional<int64_t> parseNumber(std::string_view digits) {
  if (digits.empty() || digits[0] < '0' || digits[0] > '9' || (digits[0] == '0' && digits.size() > 1))
    return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

std::string TaskFolderName(int64_t taskId) { return "task" + std::to_string(taskId); }

std::string TaskLockName(int64_t taskId) { return TaskFolderName(taskId) + ".lock"; }

std::string SourceFolderPath(const std::string& input, int64_t taskId) {
  return JoinPath({input, SERVER_FOLDER, TaskFolderName(taskId)});
}

std::string ClientFolderPath(const std::string& input) { return JoinPath({input, CLIENT_FOLDER}); }

std::string OutputFolderPath(const std::string& input, int64_t taskId) {
  return JoinPath({input, CLIENT_FOLDER, TaskFolderName(taskId)});
}

std::string TaskLockPath(const std::string& input, int64_t taskId) {
  return JoinPath({input, CLIENT_FOLDER, TaskLockName(taskId)});
}

std::string WorkbookName(int64_t taskId, int64_t n) {
  std::string name(WORKBOOK_STEM);
  name.append(std::to_string(taskId)).append("-").append(std::to_string(n)).append(WORKBOOK_SUFFIX);
  return name;
}

std::string ArchiveName(ArchiveKind kind, int64_t taskId, bool withPrefix) {
  std::string name = withPrefix ? "1" : "0";
  name += kind == ArchiveKind::Workbooks ? EXCEL_FOLDER : IMAGE_FOLDER;
  name += std::to_string(taskId);
  name += ".zip";
  return name;
}

std::string ImageFileName(std::string_view code) {
  std::string name(code);
  name.append(IMAGE_SUFFIX);
  return name;
}

std::string ImageSubfolderName(int64_t subfolder) { return std::to_string(subfolder); }

std::optional<int64_t> ParseImageSubfolderName(std::string_view name) {
  const std::optional<int64_t> k = parseNumber(name);
  if (!k || *k < 1) return std::nullopt;
  return k;
}

bool ParseImageFolderItem(std::string_view belowImageFolder, ImageFolderItem& out) {
  const size_t slash = belowImageFolder.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view file = belowImageFolder.substr(slash + 1);
  if (file.empty() || file.find('/') != std::string_view::npos) return false;
  const std::optional<int64_t> k = ParseImageSubfolderName(belowImageFolder.substr(0, slash));
  if (!k) return false;
  out.subfolder = *k;
  out.file = file;
  return true;
}

std::string WorkbookRelativeName(int64_t taskId, int64_t n) {
  return std::string(EXCEL_FOLDER) + "/" + WorkbookName(taskId, n);
}

std::string ImageRelativeName(int64_t subfolder, std::string_view code) {
  std::string name(IMAGE_FOLDER);
  name.append("/").append(std::to_string(subfolder)).append("/").append(code).append(IMAGE_SUFFIX);
  return name;
}

std::string ArchiveRelativeName(ArchiveKind kind, int64_t taskId, bool withPrefix) {
  return std::string(ARCHIVE_FOLDER) + "/" + ArchiveName(kind, taskId, withPrefix);
}

int64_t WorkbookOfRow(int64_t row) { return row / ROWS_PER_WORKBOOK + 1; }

int64_t RowInWorkbook(int64_t row) { return row % ROWS_PER_WORKBOOK; }

int64_t FirstRowOfWorkbook(int64_t n) { return (n - 1) * ROWS_PER_WORKBOOK; }

bool StartsNextWorkbook(int64_t row) { return row > 0 && row % ROWS_PER_WORKBOOK == 0; }

int64_t WorkbooksFor(int64_t rows) { return rows / ROWS_PER_WORKBOOK + (rows % ROWS_PER_WORKBOOK != 0 ? 1 : 0); }

int64_t SubfolderOfRow(int64_t row, int64_t perFolder) { return row / perFolder + 1; }

bool StartsSubfolder(int64_t row, int64_t perFolder) { return row % perFolder == 0; }
