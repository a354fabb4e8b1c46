// Listing and saving 1,000,000 rows of distinct 20-byte codes: our XLSX
// writer beside libxlsxwriter in its default shared-string mode and in its
// constant-memory mode (which writes inline strings instead of a shared
// table). Each iteration builds the whole workbook and saves it. Time is
// wall-clock; CPU is that of the whole process (our save uses two threads),
// which tells more on a busy machine. Prints the medians and the ratios.
//
//   xlsx_bench                      the comparison (3 repetitions each)
//   xlsx_bench --rss=ours OUT.xlsx  list and save once, print the peak
//                                   resident memory (also --rss=shared,
//                                   --rss=constant for libxlsxwriter)

#include "formats/xlsx/xlsx_writer.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// At this count one run covers about a million short strings, so the per-row figures in the output
// are close to totals divided by 1e6.
constexpr uint64_t ROWS = 1000000;
constexpr size_t CODE_BYTES = 20;

// Code i: 20 characters from [0-9A-Z], drawn from splitmix64 of i, so that
// every run and every writer lists the same, practically distinct codes.
void makeCode(uint64_t i, char* out) {
  // One splitmix64 step: it advances the state s by a fixed odd step and returns a scrambled copy,
  // so neighbouring values of i give unrelated draws.
  auto next = [](uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  uint64_t s = i;
  uint64_t r = next(s);
  for (size_t k = 0; k < CODE_BYTES; ++k) {
    // Each draw yields ten base-36 digits, lowest first; 36^10 is about 3.7e15, well inside 64
    // bits, so the second ten characters need a fresh draw. Exactly 20 characters are written and
    // no terminator: callers that need one must provide it.
    if (k == 10) r = next(s);
    out[k] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[r % 36];
    r /= 36;
  }
}

// The codes as C strings, made once for the benchmarks.
const std::vector<char>& codes() {
  static const std::vector<char> all = [] {
    // Each code takes a 21-byte slot, so code 2 starts at offset 42. The zero fill leaves the last
    // byte of a slot as the terminator of its C string.
    std::vector<char> v(ROWS * (CODE_BYTES + 1), '\0');
    for (uint64_t i = 0; i < ROWS; ++i) makeCode(i, &v[i * (CODE_BYTES + 1)]);
    return v;
  }();
  return all;
}

// The process id in the name keeps two runs at the same time from writing to one file.
std::string outPath(const char* name) {
  return (std::filesystem::temp_directory_path() / ("xlsx_bench_" + std::to_string(getpid()) + "_" + name)).string();
}

// fromTable picks the source of the codes. The timed runs read the ready table, so making codes is
// not measured; the memory runs make each code on the stack, so the 21 MB table does not count
// towards the peak.
bool saveOurs(const std::string& path, xlsx::Workbook& wb, bool fromTable) {
  char code[CODE_BYTES + 1];
  for (uint64_t i = 0; i < ROWS; ++i) {
    const char* text = code;
    if (fromTable) {
      text = &codes()[i * (CODE_BYTES + 1)];
    } else {
      makeCode(i, code);
    }
    // The view carries the length, so the unterminated stack buffer will do here.
    xlsx::AppendRow(wb, std::string_view(text, CODE_BYTES));
  }
  if (Error e = xlsx::Save(wb, path)) {
    std::fprintf(stderr, "%s\n", e.Text().c_str());
    return false;
  }
  return true;
}

bool saveLibxlsxwriter(const std::string& path, bool constantMemory, bool fromTable) {
  lxw_workbook_options options = {};
  options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  // The zeroed last byte stays untouched by makeCode and terminates the string, which
  // libxlsxwriter reads as a C string.
  char code[CODE_BYTES + 1] = {};
  for (uint64_t i = 0; i < ROWS; ++i) {
    const char* text = code;
    if (fromTable) {
      text = &codes()[i * (CODE_BYTES + 1)];
    } else {
      makeCode(i, code);
    }
    // Rows go in ascending order, which constant-memory mode requires: it flushes a row once a
    // later one begins.
    worksheet_write_string(ws, static_cast<lxw_row_t>(i), 0, text, nullptr);
  }
  // Closing is what assembles and writes the file, and it also frees the workbook, so wb and ws
  // must not be used after it.
  lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) std::fprintf(stderr, "libxlsxwriter: %s\n", lxw_strerror(err));
  return err == LXW_NO_ERROR;
}

// Called after the timed loop, so neither the size query nor the deletion is measured. A megabyte
// here is 1e6 bytes.
void fileSize(benchmark::State& state, const std::string& path) {
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}

void BM_Ours_ListAndSave(benchmark::State& state) {
  std::string path = outPath("ours.xlsx");
  for (auto _ : state) {
    // A fresh workbook for each iteration; its destruction falls inside the loop body and is
    // therefore timed too.
    xlsx::Workbook wb;
    if (!saveOurs(path, wb, true)) state.SkipWithError("save failed");
  }
  fileSize(state, path);
}

void BM_Ours_ListOnly(benchmark::State& state) {
  for (auto _ : state) {
    xlsx::Workbook wb;
    for (uint64_t i = 0; i < ROWS; ++i)
      xlsx::AppendRow(wb, std::string_view(&codes()[i * (CODE_BYTES + 1)], CODE_BYTES));
    benchmark::DoNotOptimize(wb.rows.data());
    // Checks the premise of the comparison: a repeated code would be stored once in the string
    // table and make the work smaller than ROWS distinct strings.
    if (xlsx::StringCount(wb.strings) != ROWS) state.SkipWithError("codes not distinct");
  }
}

void BM_Ours_SaveOnly(benchmark::State& state) {
  std::string path = outPath("ours_save.xlsx");
  xlsx::Workbook wb;
  // Filling happens before the loop, so only Save is timed, on the same workbook in each
  // iteration.
  for (uint64_t i = 0; i < ROWS; ++i) xlsx::AppendRow(wb, std::string_view(&codes()[i * (CODE_BYTES + 1)], CODE_BYTES));
  for (auto _ : state) {
    if (Error e = xlsx::Save(wb, path)) state.SkipWithError(e.Text().c_str());
  }
  fileSize(state, path);
}

void BM_Libxlsxwriter_SharedStrings(benchmark::State& state) {
  std::string path = outPath("lxw_shared.xlsx");
  for (auto _ : state) {
    if (!saveLibxlsxwriter(path, false, true)) state.SkipWithError("save failed");
  }
  fileSize(state, path);
}

void BM_Libxlsxwriter_ConstantMemory(benchmark::State& state) {
  std::string path = outPath("lxw_constant.xlsx");
  for (auto _ : state) {
    if (!saveLibxlsxwriter(path, true, true)) state.SkipWithError("save failed");
  }
  fileSize(state, path);
}

// With three repetitions the median is the middle run, so one disturbed run does not decide the
// result.
constexpr int REPETITIONS = 3;

void registerBenchmarks() {
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> all[] = {
      {"BM_Ours_ListAndSave", BM_Ours_ListAndSave},
      {"BM_Ours_ListOnly", BM_Ours_ListOnly},
      {"BM_Ours_SaveOnly", BM_Ours_SaveOnly},
      {"BM_Libxlsxwriter_SharedStrings", BM_Libxlsxwriter_SharedStrings},
      {"BM_Libxlsxwriter_ConstantMemory", BM_Libxlsxwriter_ConstantMemory},
  };
  for (const auto& [name, fn] : all) {
    // One iteration is already a whole workbook, so the count is fixed at 1 and the spread comes
    // from the repetitions, which also make the library compute the median that MedianReporter
    // picks up. The millisecond unit is what its fields rely on.
    benchmark::RegisterBenchmark(name, fn)
        ->Iterations(1)
        ->Repetitions(REPETITIONS)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
  }
}

// The console report, keeping the median wall time of every benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  struct Median {
    double realMs = 0;
    double cpuMs = 0;
  };
  std::map<std::string, Median> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Aggregates arrive as extra runs beside the single repetitions. The key is the bare
      // function name, without suffixes for iterations or repeats, so that main can look it up by
      // the registered name.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        medians[r.run_name.function_name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
      }
    }
    // Without this call the usual console table would not appear.
    ConsoleReporter::ReportRuns(runs);
  }
};

// On Linux ru_maxrss is in KiB. It is a high-water mark that does not fall when memory is freed.
long peakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Measures one writer per process, because the peak of a first writer would hide that of a second.
// The bytes per row come from the whole peak, start-up included: 102400 KiB over 1,000,000 rows
// gives 104.9. The output file is left in place.
int rssMode(const std::string& which, const std::string& path) {
  double before = static_cast<double>(peakRssKiB());
  bool ok = false;
  if (which == "ours") {
    xlsx::Workbook wb;
    ok = saveOurs(path, wb, false);
  } else if (which == "shared" || which == "constant") {
    ok = saveLibxlsxwriter(path, which == "constant", false);
  } else {
    std::fprintf(stderr, "--rss=ours|shared|constant\n");
    return 2;
  }
  double peak = static_cast<double>(peakRssKiB());
  std::printf("%s: peak RSS %.1f MB (%.1f MB at start), %.1f bytes per row\n", which.c_str(), peak / 1024.0,
              before / 1024.0, peak * 1024.0 / static_cast<double>(ROWS));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before any benchmark set-up, so that the library's work and the code table do not add
  // to the measured memory.
  if (argc == 3 && std::strncmp(argv[1], "--rss=", 6) == 0) return rssMode(argv[1] + 6, argv[2]);
  registerBenchmarks();
  // Initialize removes the flags it knows from argv; whatever is left afterwards is reported as an
  // error.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Builds the table now; otherwise the first benchmark to ask for a code would pay for it inside
  // its timed loop.
  codes();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& m = reporter.medians;
  const char* ours = "BM_Ours_ListAndSave";
  // A benchmark filter may have left out our run, and then there is nothing to compare.
  if (m.count(ours) == 0) return 0;
  std::printf("\nmedians, 1,000,000 rows listed and saved (wall / process CPU):\n");
  for (const char* peer : {"BM_Libxlsxwriter_SharedStrings", "BM_Libxlsxwriter_ConstantMemory"}) {
    if (m.count(peer) != 0) {
      const auto& o = m[ours];
      const auto& p = m[peer];
      // Each ratio is the peer's time over ours, so 3000 ms against 1000 ms prints 3.00x, and a
      // value below 1 means that ours was slower.
      std::printf("  ours %.0f / %.0f ms, %s %.0f / %.0f ms: %.2fx / %.2fx faster\n", o.realMs, o.cpuMs, peer, p.realMs,
                  p.cpuMs, p.realMs / o.realMs, p.cpuMs / o.cpuMs);
    }
  }
  benchmark::Shutdown();
  return 0;
}
