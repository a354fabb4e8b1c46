#include "generator/shortfall.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/console.hpp"
#include "text/quote.hpp"

namespace {

std::atomic<int64_t> shortfalls{0};
std::mutex firstMutex;
std::vector<std::string> first;  // guarded by firstMutex

// The first keep bytes of line, moved back to the start of a UTF-8
// character when the cut would split one.
std::string_view cutLine(std::string_view line, size_t keep) {
  if (line.size() <= keep) return line;
  size_t n = keep;
  while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  return line.substr(0, n);
}

}  // namespace

void ReportShortfall(std::string_view line) {
  const int64_t index = shortfalls.fetch_add(1, std::memory_order_relaxed);
  if (index >= static_cast<int64_t>(FIRST_SHORTFALLS_KEPT)) return;
  std::lock_guard<std::mutex> hold(firstMutex);
  if (first.size() < FIRST_SHORTFALLS_KEPT) first.emplace_back(cutLine(line, SHORTFALL_LINE_KEPT_BYTES));
}

bool HadShortfall() { return ShortfallCount() > 0; }

int64_t ShortfallCount() { return shortfalls.load(std::memory_order_relaxed); }

std::vector<std::string> FirstShortfalls() {
  std::lock_guard<std::mutex> hold(firstMutex);
  return first;
}

void PrintShortfall(std::string_view message) {
  const std::string line = "[error] : " + ConsoleText(message);
  PrintLine(line);
  ReportShortfall(line);
}
