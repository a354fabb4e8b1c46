// The line reader on arbitrary bytes, against a plain reference that splits
// the whole text at once. The input is expanded first so that short inputs
// reach the line limit: the byte 0xFF followed by a, b and c stands for
// a * 256 + b copies of c; every other byte stands for itself. Texts are cut
// at MAX_TEXT_BYTES, past the reader's buffer and a few longest lines, so that
// each input stays quick.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "generator/line_reader.hpp"

namespace {

constexpr size_t MAX_TEXT_BYTES = 6 * MAX_LINE_BYTES;

std::string expand(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && out.size() < MAX_TEXT_BYTES; ++i) {
    if (data[i] != 0xFF) {
      out += char(data[i]);
    } else if (i + 3 < size) {
      out.append(size_t(data[i + 1]) * 256 + data[i + 2], char(data[i + 3]));
      i += 3;
    }
  }
  if (out.size() > MAX_TEXT_BYTES) out.resize(MAX_TEXT_BYTES);
  return out;
}

struct Step {
  LineStatus status;
  std::string line;
};

// The rules, read off the whole text: a UTF-8 byte-order mark at the start is
// dropped; lines end at "\n" with one "\r" before it removed; a last line
// without a break keeps all but one final "\r"; a line over MAX_LINE_BYTES
// with its break (or a last line of MAX_LINE_BYTES or more) ends the text.
std::vector<Step> reference(std::string_view text) {
  std::vector<Step> steps;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    size_t withBreak = nl == std::string_view::npos ? text.size() : nl + 1;
    if (withBreak > MAX_LINE_BYTES || (nl == std::string_view::npos && withBreak >= MAX_LINE_BYTES)) {
      steps.push_back({LineStatus::TooLong, {}});
      return steps;
    }
    std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    steps.push_back({LineStatus::Line, std::string(line)});
    text.remove_prefix(withBreak);
  }
  steps.push_back({LineStatus::End, {}});
  return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = expand(data, size);
  const std::vector<Step> want = reference(text);

  // One reader for every input, as the scan keeps one for every file.
  static LineReader r;
  InitLineReader(r, ByteSource{nullptr, "fuzz.txt", text});
  for (size_t k = 0; k < want.size(); ++k) {
    std::string_view line;
    LineStatus got = NextLine(r, line);
    FUZZ_CHECK(got == want[k].status, "step %zu: status %d, want %d", k, int(got), int(want[k].status));
    FUZZ_CHECK(r.lineNumber == (got == LineStatus::End ? k : k + 1), "step %zu: line number %llu", k,
               (unsigned long long)r.lineNumber);
    if (got == LineStatus::Line) {
      FUZZ_CHECK(line.size() < MAX_LINE_BYTES, "a line of %zu bytes", line.size());
      FUZZ_CHECK(line == want[k].line, "step %zu: line of %zu bytes, want %zu", k, line.size(), want[k].line.size());
    }
  }
  // The end stays the end.
  if (want.back().status == LineStatus::End) {
    std::string_view line;
    FUZZ_CHECK(NextLine(r, line) == LineStatus::End, "a line after the end");
  }
  return 0;
}
