#include "generator/line_reader.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Room for a longest line plus its line break, and more so that one read
// brings many short lines at once.
constexpr size_t BUFFER_BYTES = 4 * MAX_LINE_BYTES;

// Reads more bytes after end; false at the end of the input or on an error.
bool fill(LineReader& r) {
  if (r.eof) return false;
  if (r.start > 0) {
    std::memmove(r.buf.data(), r.buf.data() + r.start, r.end - r.start);
    r.end -= r.start;
    r.start = 0;
  }
  size_t room = r.buf.size() - r.end;
  size_t got = 0;
  if (r.source.file != nullptr) {
    if (Error e = ReadSome(*r.source.file, r.buf.data() + r.end, room, got, r.source.path)) {
      r.readError = e;
      r.eof = true;
      return false;
    }
  } else {
    got = std::min(room, r.source.memory.size());
    std::memcpy(r.buf.data() + r.end, r.source.memory.data(), got);
    r.source.memory.remove_prefix(got);
  }
  if (got == 0) {
    r.eof = true;
    return false;
  }
  r.end += got;
  return true;
}

}  // namespace

void InitLineReader(LineReader& r, ByteSource source) {
  r.source = std::move(source);
  r.buf.resize(BUFFER_BYTES);
  r.start = r.end = 0;
  r.eof = false;
  r.atFileStart = true;
  r.lineNumber = 0;
  r.readError = Error();
}

LineStatus NextLine(LineReader& r, std::string_view& line) {
  if (r.atFileStart) {
    while (r.end - r.start < 3 && fill(r)) {
    }
    if (r.end - r.start >= 3 && std::memcmp(r.buf.data() + r.start, "\xEF\xBB\xBF", 3) == 0) r.start += 3;
    r.atFileStart = false;
  }
  size_t scanFrom = r.start;
  for (;;) {
    const char* base = r.buf.data();
    const void* nl = std::memchr(base + scanFrom, '\n', r.end - scanFrom);
    if (nl != nullptr) {
      size_t pos = static_cast<size_t>(static_cast<const char*>(nl) - base);
      ++r.lineNumber;
      if (pos - r.start + 1 > MAX_LINE_BYTES) return LineStatus::TooLong;
      size_t len = pos - r.start;
      if (len > 0 && base[pos - 1] == '\r') --len;
      line = std::string_view(base + r.start, len);
      r.start = pos + 1;
      return LineStatus::Line;
    }
    if (r.end - r.start >= MAX_LINE_BYTES) {
      ++r.lineNumber;
      return LineStatus::TooLong;
    }
    scanFrom = r.end - r.start;  // offsets shift when fill() compacts
    if (!fill(r)) break;
    scanFrom += r.start;  // start is 0 after a compacting fill
  }
  if (r.readError) {
    ++r.lineNumber;
    return LineStatus::ReadError;
  }
  if (r.start == r.end) return LineStatus::End;
  // A last line without a line break.
  ++r.lineNumber;
  size_t len = r.end - r.start;
  if (r.buf[r.end - 1] == '\r') --len;
  line = std::string_view(r.buf.data() + r.start, len);
  r.start = r.end;
  return LineStatus::Line;
}
