#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/files.hpp"

// Reads the code lines of one source file through a buffer.
// - A line ends at "\n"; one "\r" right before it is removed, and so is one
//   "\r" at the very end of a last line without a line break.
// - A last line without a line break is a line; a line break at the very end
//   of the file makes no extra empty line. Empty lines are lines.
// - A UTF-8 byte-order mark at the very start of the file is dropped.
// - A line may be at most MAX_LINE_BYTES long including its line break (a last
//   line without one must be shorter). A longer line ends the file: TooLong.

inline constexpr size_t MAX_LINE_BYTES = 65536;

enum class LineStatus { Line, End, TooLong, ReadError };

// Where the bytes come from: an open file, read in pieces into the reader's
// buffer, or, when file is null, bytes already in memory (so that tests and
// the fuzz target can feed any byte sequence without a file).
struct ByteSource {
  FileHandle* file = nullptr;  // when set, bytes are read from this file
  std::string path;            // for error texts
  std::string_view memory;     // otherwise, these bytes
};

struct LineReader {
  ByteSource source;
  std::vector<char> buf;
  size_t start = 0;  // first byte not yet returned
  size_t end = 0;    // one past the last byte read
  bool eof = false;
  bool atFileStart = true;
  uint64_t lineNumber = 0;  // 1-based number of the last line returned or refused
  Error readError;          // set with ReadError
};

// Starts reading source from its first byte.
void InitLineReader(LineReader& r, ByteSource source);

// Line: the next line is in line (valid until the next call). End: there are
// no more lines. TooLong: the line numbered r.lineNumber is longer than
// MAX_LINE_BYTES (see above). ReadError: the file could not be
// read further (r.readError says why).
LineStatus NextLine(LineReader& r, std::string_view& line);
