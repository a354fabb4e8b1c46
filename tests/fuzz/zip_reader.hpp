#pragma once

// A small, strict reader for the archives this project writes (Deflate
// entries with data descriptors, no comments, ZIP64 records where the sizes
// call for them): every record is checked where it must be, and every entry is
// inflated with zlib and checked against its CRC-32 and sizes.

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
