#pragma once

#include <atomic>
#include <cstdint>

// What one generation has done so far, counted as it goes: read live by the
// progress line and, once the run ends, written into the run record. The
// front end makes one per run and hands it to the generation, whose workers
// hold it as long as they run (through shared ownership).
struct GenerationCounts {
  std::atomic<int64_t> linesTaken{0};      // lines taken by the scan: the rows listed
  std::atomic<uint64_t> imagesWritten{0};  // image writes that succeeded (a repeated code counts again)
  std::atomic<int64_t> workbooksSaved{0};  // listing workbooks saved
};
