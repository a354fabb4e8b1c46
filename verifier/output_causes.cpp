/*
 * Recognises single causes that would otherwise surface as many problems or under a misleading
 * text, and reports each through the given sink. For an archive whose directory could not be read,
 * the file's tail is searched again for a trailing comment. For odd entry names,
 * ReportEntryNameCause installs normalised names for matching, and RestoreEntryNames takes them
 * away afterwards, so the two calls bracket the matching step. The remaining functions judge image
 * name length and images found in a task without a prefix.
 */
#include "verifier/output_causes.hpp"

#include <algorithm>
#include <cstring>

#include "layout/task_layout.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/quote.hpp"

namespace {

// The fixed part of a ZIP end record; its last two bytes, at offset 20, hold the comment's length
// in little-endian order.
constexpr size_t END_RECORD_BYTES = 22;
constexpr size_t MAX_COMMENT_BYTES = 65535;

// The length of the comment behind the end record, when the archive ends in
// one; 0 when it does not.
size_t commentLength(const std::string& path) {
  FileHandle f;
  if (OpenRegularForRead(path, f)) return 0;
  uint64_t size = 0;
  std::string tail;
  if (!FileSize(f, size, path) && size >= END_RECORD_BYTES) {
    // The record can begin at most 22 + 65535 = 65557 bytes before the end of the file, so no more
    // than that is read.
    const uint64_t take = std::min<uint64_t>(size, END_RECORD_BYTES + MAX_COMMENT_BYTES);
    tail.resize(static_cast<size_t>(take));
    if (ReadAt(f, size - take, tail.data(), tail.size(), path)) tail.clear();
  }
  (void)Close(f, path);  // read only: nothing to lose
  // Walks backwards from the last offset where a whole record fits. The + 1 offsets the decrement
  // in the condition: a 22-byte tail starts at 1 and tests offset 0. A shorter or unread tail
  // gives 0 and no pass.
  for (size_t at = tail.size() >= END_RECORD_BYTES ? tail.size() - END_RECORD_BYTES + 1 : 0; at-- > 0;) {
    if (std::memcmp(tail.data() + at, "PK\x05\x06", 4) != 0) continue;
    const auto* p = reinterpret_cast<const unsigned char*>(tail.data() + at + 20);
    const size_t comment = p[0] | (static_cast<size_t>(p[1]) << 8);
    // The comment has to end exactly at the end of the file, so a chance signature whose length
    // does not fit is passed over.
    if (comment > 0 && at + END_RECORD_BYTES + comment == tail.size()) return comment;
  }
  return 0;
}

}  // namespace

std::string ArchiveProblemText(const ArchiveIndex& a) {
  // Depends on the wording of the stored problem text: if that phrase changes, the comment is no
  // longer looked for.
  if (a.problem.find("no end of central directory record") != std::string::npos) {
    if (size_t comment = commentLength(a.path); comment > 0)
      return "末尾带有" + std::to_string(comment) + "字节的注释（qrbatch 写的压缩包没有注释）";
  }
  return a.problem;
}

void ReportEntryNameCause(ArchiveIndex& a, const ReportProblem& report) {
  int64_t dotSlash = 0, backslash = 0;
  // Either empty or parallel to the entries. With "a", "./b", "c" it stays empty for the first,
  // then receives "a" and "b" at the second and "c" at the third.
  std::vector<std::string> matchNames;  // filled from the first changed name on
  for (size_t i = 0; i < a.entries.size(); ++i) {
    std::string name(a.entries[i].name);
    bool changed = false;
    if (name.find('\\') != std::string::npos) {
      std::replace(name.begin(), name.end(), '\\', '/');
      ++backslash;
      changed = true;
    }
    // Runs after the backslashes are replaced, so ".\a" is stripped too but counted only as a
    // backslash name. Setting changed in the loop makes "././a" count once.
    while (name.compare(0, 2, "./") == 0) {
      name.erase(0, 2);
      if (!changed) ++dotSlash;
      changed = true;
    }
    if (changed && matchNames.empty()) {  // the first changed name: keep those before it too
      for (size_t k = 0; k < i; ++k) matchNames.emplace_back(a.entries[k].name);
    }
    if (changed || !matchNames.empty()) matchNames.push_back(std::move(name));
  }
  if (dotSlash > 0)
    report(Problem{.kind = ProblemKind::ArchiveEntryNamesDotSlash,
                   .file = a.name,
                   .count = dotSlash,
                   .message = "压缩包 " + a.name + " 中有" + std::to_string(dotSlash) +
                              "个条目的名称以\"./\"开头（不是 qrbatch 写的）"});
  if (backslash > 0)
    report(Problem{.kind = ProblemKind::ArchiveEntryNamesBackslash,
                   .file = a.name,
                   .count = backslash,
                   .message = "压缩包 " + a.name + " 中有" + std::to_string(backslash) +
                              "个条目的名称用\"\\\"分隔（不是 qrbatch 写的）"});
  // Still empty when no name changed, which is the same call RestoreEntryNames makes.
  a.entries.SetMatchNames(std::move(matchNames));
}

void RestoreEntryNames(ArchiveIndex& a) { a.entries.SetMatchNames({}); }

bool ImageNameTooLong(std::string_view code) {
  constexpr size_t MAX_NAME = 255;
  const size_t ext = IMAGE_SUFFIX.size();
  if (NATIVE_PATH_STYLE != PathStyle::Windows) return code.size() + ext > MAX_NAME;
  // A three-byte character adds one unit and a four-byte one adds two. A code of 100 three-byte
  // characters comes to 104 units here, but to 304 bytes under the other rule, which is too long.
  size_t units = ext;
  for (unsigned char ch : code) {
    if ((ch & 0xC0) != 0x80) ++units;  // one unit per character
    if ((ch & 0xF8) == 0xF0) ++units;  // two for one above U+FFFF
  }
  return units > MAX_NAME;
}

void ReportImagesWithoutPrefix(const FolderListing& qr, const std::string& qrZipName, const std::string& outDir,
                               const ReportProblem& report) {
  if (qr.files.empty() && qr.folders.empty()) return;
  if (PathExists(NativePath(outDir, qrZipName))) {
    report(Problem{.kind = ProblemKind::ImagesWithoutPrefix,
                   .file = qrZipName,
                   .count = static_cast<int64_t>(qr.files.size()),
                   .message = "没有给出 -prefix，但任务有图片压缩包 " + qrZipName + " 和" +
                              std::to_string(qr.files.size()) + "个图片文件：任务是带前缀生成的？图片没有核对"});
    return;
  }
  for (std::string_view f : qr.files)
    report(Problem{.kind = ProblemKind::ExtraFile,
                   .file = std::string(f),
                   .message = "多余的文件（任务没有前缀，不应有图片）：" + QuoteText(f)});
  for (const std::string& f : qr.folders)
    report(Problem{
        .kind = ProblemKind::ExtraFolder, .file = f, .message = "多余的文件夹（任务没有前缀）：" + QuoteText(f)});
}
