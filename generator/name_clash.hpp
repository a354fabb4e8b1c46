#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/paths.hpp"

// Image names that the file system takes for one name. On Windows two lines
// that differ only in letter case ("abc", "ABC") name the same file, so the
// second image would replace the first and abc.png would show the code ABC.
// The scan keeps one record per image subfolder and lets no line through
// whose image name clashes with an earlier, different line of that
// subfolder. Exactly repeated lines are no clash: they write the same file
// with the same bytes. Where names are case-sensitive (POSIX style) nothing
// clashes and nothing is kept. Names are compared folded (FoldNameCase,
// platform/name_case.hpp).

// The image names of one image subfolder. Memory grows with the number of
// distinct lines in the subfolder (at most -count).
struct NameClashes {
  PathStyle style = NATIVE_PATH_STYLE;
  std::string folder;  // the subfolder, for messages
  // Folded name -> the first line with that name; an empty value stands for a
  // first line equal to its folded name (the common case of codes without
  // small letters), which saves a second copy.
  std::unordered_map<std::string, std::string> firstLine;
};

// A new image subfolder begins: every name is forgotten.
void ResetNameClashes(NameClashes& names, std::string_view folder);

// Records the image name of line. Returns the earlier line of the subfolder
// whose name is the same file name but whose text differs, or nothing.
std::optional<std::string> RecordAndFindClash(NameClashes& names, std::string_view line);

// The scan's check of one line with an image: true when its image may be
// made; on a clash prints "[error] : " naming both lines, reports a shortfall
// and returns false. Lines that cannot name a file at all are left to the
// image workers' own check and report.
bool AdmitImageOrReportClash(NameClashes& names, std::string_view line);
