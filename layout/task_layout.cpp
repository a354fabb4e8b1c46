/*
 * Builds the names and paths of a task's tree and reads names back into the numbers and codes they
 * hold. The builders nest, so a change to one spelling carries into the longer names made from it.
 * The parsers go the other way: they cut fixed text from a string_view taken by value, which
 * leaves the caller's view as it was, until a number or a code remains. The functions at the end
 * map row numbers to workbooks and image subfolders by integer division. No state is kept between
 * calls.
 */
#include "layout/task_layout.hpp"

#include <charconv>

#include "platform/paths.hpp"

namespace {

// The number n >= 0 that std::to_string spells as digits: decimal digits
// without a sign or a leading zero ("0" alone is 0), within 64 bits. Every
// number in an output name is spelled so, and read back only so.
std::optional<int64_t> parseNumber(std::string_view digits) {
  // std::from_chars would accept a minus sign and leading zeros, so both are turned away first:
  // "-1" and "01" fail here, "0" passes.
  if (digits.empty() || digits[0] < '0' || digits[0] > '9' || (digits[0] == '0' && digits.size() > 1))
    return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number past 64 bits sets ec; trailing text leaves end short of the last character, as "1a"
  // does after reading 1.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Cuts head from the front of name (or suffix from its end); false, and name
// unchanged, when it is not there.
bool cutPrefix(std::string_view& name, std::string_view head) {
  if (!name.starts_with(head)) return false;
  name.remove_prefix(head.size());
  return true;
}

bool cutSuffix(std::string_view& name, std::string_view tail) {
  if (!name.ends_with(tail)) return false;
  name.remove_suffix(tail.size());
  return true;
}

// Cuts "{folder}/" from the front of name.
bool cutFolder(std::string_view& name, std::string_view folder) {
  // The size test comes first so that name[folder.size()] is in range. The slash test keeps
  // "qrx/1" from passing as something in "qr". "qr/" passes and leaves an empty name, which
  // parseNumber rejects.
  if (name.size() <= folder.size() || !name.starts_with(folder) || name[folder.size()] != '/') return false;
  name.remove_prefix(folder.size() + 1);
  return true;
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

std::optional<int64_t> ParseWorkbookName(std::string_view name, int64_t taskId) {
  // "execl{id}-", spelled without an allocation.
  char id[24];
  const auto [idEnd, ec] = std::to_chars(id, id + sizeof id, taskId);
  (void)ec;  // 24 places hold any 64-bit number
  const std::string_view taskPart(id, static_cast<size_t>(idEnd - id));
  // For task 12, "execl12-3.xlsx" shrinks to "12-3.xlsx", "-3.xlsx", "3.xlsx" and last "3".
  // Requiring the "-" right after the id keeps task 12 from claiming "execl123-1.xlsx".
  if (!cutPrefix(name, WORKBOOK_STEM) || !cutPrefix(name, taskPart) || !cutPrefix(name, "-") ||
      !cutSuffix(name, WORKBOOK_SUFFIX))
    return std::nullopt;
  return parseNumber(name);
}

std::string ArchiveName(ArchiveKind kind, int64_t taskId, bool withPrefix) {
  std::string name = withPrefix ? "1" : "0";
  name += kind == ArchiveKind::Workbooks ? EXCEL_FOLDER : IMAGE_FOLDER;
  name += std::to_string(taskId);
  name += ".zip";
  return name;
}

std::string ImageFileName(std::string_view code) {
  std::string name;
  name.reserve(code.size() + IMAGE_SUFFIX.size());
  name.append(code).append(IMAGE_SUFFIX);
  return name;
}

// The code's bytes are not checked: ".png" alone gives an empty code, which differs from nullopt.
std::optional<std::string_view> ParseImageFileName(std::string_view name) {
  if (!cutSuffix(name, IMAGE_SUFFIX)) return std::nullopt;
  return name;
}

// code must not point into out, whose text is replaced before code is copied. For "qr/3" and
// "A001" the result is 5, the offset just past the second slash.
size_t ImagePathInto(std::string& out, std::string_view subfolderPath, std::string_view code) {
  out.assign(subfolderPath);
  out.push_back('/');
  const size_t fileAt = out.size();
  out.append(code);
  out.append(IMAGE_SUFFIX);
  return fileAt;
}

std::string ImageSubfolderName(int64_t subfolder) { return std::to_string(subfolder); }

std::optional<int64_t> ParseImageSubfolderName(std::string_view name) {
  const std::optional<int64_t> k = parseNumber(name);
  if (!k || *k < 1) return std::nullopt;
  return k;
}

std::optional<ImageFolderItem> ParseImageFolderItem(std::string_view belowImageFolder) {
  const size_t slash = belowImageFolder.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view file = belowImageFolder.substr(slash + 1);
  // Exactly two levels are accepted: "3/" has no file and "3/a/b.png" goes one level too deep.
  if (file.empty() || file.find('/') != std::string_view::npos) return std::nullopt;
  const std::optional<int64_t> k = ParseImageSubfolderName(belowImageFolder.substr(0, slash));
  if (!k) return std::nullopt;
  return ImageFolderItem{*k, file};
}

std::string WorkbookRelativeName(int64_t taskId, int64_t n) {
  return std::string(EXCEL_FOLDER) + "/" + WorkbookName(taskId, n);
}

std::optional<int64_t> ParseWorkbookRelativeName(std::string_view name, int64_t taskId) {
  if (!cutFolder(name, EXCEL_FOLDER)) return std::nullopt;
  return ParseWorkbookName(name, taskId);
}

std::string ImageSubfolderRelativeName(int64_t subfolder) {
  return std::string(IMAGE_FOLDER) + "/" + ImageSubfolderName(subfolder);
}

std::optional<int64_t> ParseImageSubfolderRelativeName(std::string_view name) {
  if (!cutFolder(name, IMAGE_FOLDER)) return std::nullopt;
  return ParseImageSubfolderName(name);
}

std::string ImageRelativeName(int64_t subfolder, std::string_view code) {
  std::string name = ImageSubfolderRelativeName(subfolder);
  name.append("/").append(code).append(IMAGE_SUFFIX);
  return name;
}

std::optional<ImageOfCode> ParseImageRelativeName(std::string_view name) {
  if (!cutFolder(name, IMAGE_FOLDER)) return std::nullopt;
  const std::optional<ImageFolderItem> item = ParseImageFolderItem(name);
  if (!item) return std::nullopt;
  const std::optional<std::string_view> code = ParseImageFileName(item->file);
  if (!code) return std::nullopt;
  return ImageOfCode{item->subfolder, *code};
}

// Looser than ParseImageRelativeName, since whatever follows the second slash is ignored:
// "qr/3/a/b.txt" gives 3, while "qr/3" gives nothing.
std::optional<int64_t> ParseImageSubfolderOf(std::string_view name) {
  if (!cutFolder(name, IMAGE_FOLDER)) return std::nullopt;
  const size_t slash = name.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return ParseImageSubfolderName(name.substr(0, slash));
}

std::string ArchiveRelativeName(ArchiveKind kind, int64_t taskId, bool withPrefix) {
  return std::string(ARCHIVE_FOLDER) + "/" + ArchiveName(kind, taskId, withPrefix);
}

// Row 999999 is in workbook 1, row 1000000 in workbook 2.
int64_t WorkbookOfRow(int64_t row) { return row / ROWS_PER_WORKBOOK + 1; }

int64_t RowInWorkbook(int64_t row) { return row % ROWS_PER_WORKBOOK; }

int64_t FirstRowOfWorkbook(int64_t n) { return (n - 1) * ROWS_PER_WORKBOOK; }

// Row 0 is left out because no full workbook comes before it.
bool StartsNextWorkbook(int64_t row) { return row > 0 && row % ROWS_PER_WORKBOOK == 0; }

// Rounds up by testing the remainder, as adding to rows before dividing could overflow: 1000000
// rows need 1 workbook, 1000001 need 2.
int64_t WorkbooksFor(int64_t rows) { return rows / ROWS_PER_WORKBOOK + (rows % ROWS_PER_WORKBOOK != 0 ? 1 : 0); }

int64_t SubfolderOfRow(int64_t row, int64_t perFolder) { return row / perFolder + 1; }

// Unlike StartsNextWorkbook this is true for row 0 too; with perFolder 100 it holds for rows 0,
// 100, 200.
bool StartsSubfolder(int64_t row, int64_t perFolder) { return row % perFolder == 0; }
