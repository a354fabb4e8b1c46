#include "verifier/workbook_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "layout/task_layout.hpp"

std::optional<int64_t> WorkbookNumber(std::string_view file, int64_t taskId) {
  const std::string head = std::string(EXCEL_FOLDER) + "/" + std::string(WORKBOOK_STEM) + std::to_string(taskId) + "-";
  const size_t tail = WORKBOOK_SUFFIX.size();
  if (file.substr(0, head.size()) != head || file.size() < head.size() + 1 + tail) return std::nullopt;
  if (file.substr(file.size() - tail) != WORKBOOK_SUFFIX) return std::nullopt;
  const std::string_view digits = file.substr(head.size(), file.size() - head.size() - tail);
  int64_t n = 0;
  if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || p != digits.data() + digits.size() || n < 0) return std::nullopt;
  return n;
}

WorkbookNumbering NumberWorkbooks(const TextList& files, int64_t taskId) {
  WorkbookNumbering w;
  std::vector<std::optional<int64_t>> parsed;
  parsed.reserve(files.size());
  for (std::string_view f : files) {
    parsed.push_back(WorkbookNumber(f, taskId));
    const auto& n = parsed.back();
    if (n && *n <= MAX_WORKBOOKS) w.last = std::max(w.last, *n);
    if (n && *n == 0) w.zeroBook = true;
  }
  for (const auto& n : parsed) {
    const bool taken = n && (*n > 0 || w.last == 0) && *n <= MAX_WORKBOOKS;
    w.numberOf.push_back(taken ? static_cast<int16_t>(*n) : int16_t{-1});
  }
  return w;
}
