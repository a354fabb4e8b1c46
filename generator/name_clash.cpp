/*
 * Under Windows naming, refuses an image whose case-folded name an earlier, different line already
 * took, using a map of folded names. The map must be reset when a subfolder begins, or lines of
 * different folders would clash.
 */
#include "generator/name_clash.hpp"

#include "generator/image_name.hpp"
#include "generator/shortfall.hpp"
#include "platform/name_case.hpp"
#include "text/quote.hpp"

void ResetNameClashes(NameClashes& names, std::string_view folder) {
  names.folder.assign(folder);
  names.firstLine.clear();
}

std::optional<std::string> RecordAndFindClash(NameClashes& names, std::string_view line) {
  if (names.style != PathStyle::Windows) return std::nullopt;
  std::string folded = FoldNameCase(line);
  auto it = names.firstLine.find(folded);
  if (it == names.firstLine.end()) {
    // Built before the next line moves folded away, since the comparison still needs its text.
    std::string first = folded == line ? std::string() : std::string(line);
    names.firstLine.emplace(std::move(folded), std::move(first));
    return std::nullopt;
  }
  const std::string& first = it->second.empty() ? it->first : it->second;
  if (first == line) return std::nullopt;  // the same line again: the same file, the same bytes
  return first;
}

bool AdmitImageOrReportClash(NameClashes& names, std::string_view line) {
  if (names.style != PathStyle::Windows) return true;
  // Tested before recording, so a line that cannot name a file never enters the map.
  if (!ImageNameProblem(line, names.style).empty()) return true;
  std::optional<std::string> first = RecordAndFindClash(names, line);
  if (!first) return true;
  PrintShortfall("编码" + QuoteText(line) + "与编码" + QuoteText(*first) + "只有大小写不同，在图片文件夹 " +
                 names.folder + " 中是同一个文件名，未生成图片");
  return false;
}
