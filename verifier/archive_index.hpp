#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/zip/zip_reader.hpp"
#include "platform/files.hpp"

namespace deflate_codec {
class Inflater;
}

// One result archive of the task: its central directory, read once; entries
// are then read by any number of workers, each through its own handle.
struct ArchiveIndex {
  std::string name;  // relative, "zip/1qr7.zip"
  std::string path;  // native
  bool exists = false;
  bool usable = false;  // the directory was read
  std::string problem;  // why it is not usable, when it exists
  std::vector<zip::Entry> entries;
};

// Reads the directory of outputDir/name.
ArchiveIndex LoadArchive(const std::string& outputDir, const std::string& name);

// Reads entry i through handle (opened on first use) and checks it (local
// header, inflated data, CRC-32, sizes, descriptor); data receives its bytes.
Error ReadArchiveEntry(const ArchiveIndex& a, size_t i, FileHandle& handle, deflate_codec::Inflater& inflater,
                       std::string& record, std::string& data);
