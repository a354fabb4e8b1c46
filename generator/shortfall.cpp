#include "generator/shortfall.hpp"

#include <atomic>
#include <string>

#include "platform/console.hpp"

namespace {
std::atomic<bool> shortfall{false};
}

void ReportShortfall() { shortfall.store(true, std::memory_order_relaxed); }

bool HadShortfall() { return shortfall.load(std::memory_order_relaxed); }

void PrintShortfall(std::string_view message) {
  PrintLine(std::string("[error] : ").append(message));
  ReportShortfall();
}
