#pragma once

// A spill file: scratch space on disk that no other process sees and that
// cannot outlive the process, for data too large to keep in memory until it
// is needed (the image workers' compressed archive entries).

#include <cstdint>
#include <string>

#include "platform/error.hpp"
#include "platform/files.hpp"

// Creates a spill file in folder, open for writing (WriteAll appends) and for
// reading (ReadAt). Linux: an O_TMPFILE file, which has no name at all; where
// the file system lacks that, a file created under a unique name and unlinked
// at once. Windows: a file under a unique name opened with no sharing and
// FILE_FLAG_DELETE_ON_CLOSE, which the system deletes when the handle closes,
// the end of the process included. Close it with Close(); path is for error
// texts ("spill {folder}").
Error CreateSpillFile(const std::string& folder, FileHandle& out, std::string& path);

// The modification time, in nanoseconds since the epoch, of an open file,
// where the platform gives it at the cost of one cheap call (POSIX: fstat).
// False where it does not (Windows, whose last-write time may still change
// when the handle is closed).
bool ModifiedTimeNs(FileHandle& f, int64_t& ns);
