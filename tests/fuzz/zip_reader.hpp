#pragma once

// What the fuzz targets read archives with: the project's strict reader
// (formats/zip/zip_reader.hpp), which checks every record where it must be
// and inflates every entry against its CRC-32 and sizes, plus file helpers.

#include <cstdint>
#include <string>
#include <vector>

struct ReadEntry {
  std::string name;
  uint16_t flags = 0;
  std::string data;
};

// Reads a whole archive file held in memory. False, with why set, at the
// first thing that is not as it should be.
bool ReadZip(const std::string& file, std::vector<ReadEntry>& entries, std::string& why);

// The bytes of a file, or false.
bool ReadWholeFile(const std::string& path, std::string& out);

// A path for scratch files of this process (in the temporary folder).
std::string ScratchPath(const std::string& stem);
