#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "text/text_list.hpp"

// What lies below one folder of a task's output: the names of its files and
// of its folders, relative to the output folder with "/" between levels
// ("qr/1/A001.png"), in the order of the walk (each folder's entries in byte
// order of their names), which is also the order of the archive's entries.
struct FolderListing {
  bool exists = false;
  TextList files;                    // everything that is not a folder (compact: a million images)
  std::vector<std::string> folders;  // below the listed folder, not itself
  std::vector<Error> errors;         // entries or folders that could not be read
};

// Lists outputDir/name (name is "qr" or "excel").
FolderListing ListFolder(const std::string& outputDir, std::string_view name);

// The native path of a relative name below the output folder.
std::string NativePath(const std::string& outputDir, std::string_view relative);
