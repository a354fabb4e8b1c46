// What one image costs the processor, piece by piece, for the image of a
// typical code ("https://ex.com/c/C000000042", version 2): the QR symbol, its
// PNG file, and its archive entry (libdeflate level 5 of the file's bytes, as
// the image workers make it), beside zlib at level 5 on the same bytes. The
// entry's deflate does not depend much on the input's size: libdeflate sets
// up its hash tables (about 192 KiB at level 5) and builds Huffman codes for
// every call, which for a file of a few hundred bytes costs several times the
// symbol and the PNG together.
//
//   entry_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "formats/deflate/deflate.hpp"
#include "formats/png/png.hpp"
#include "formats/qr/qr.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string TEXT = "https://ex.com/c/C000000042";

std::string imageBytes() {
  qr::Symbol symbol;
  if (!qr::Encode(TEXT, symbol)) return {};
  std::string png;
  png::WriteQrPng(symbol.modules, symbol.size, png);
  return png;
}

void BM_Symbol(benchmark::State& state) {
  qr::Symbol symbol;
  for (auto _ : state) benchmark::DoNotOptimize(qr::Encode(TEXT, symbol));
}

void BM_Png(benchmark::State& state) {
  qr::Symbol symbol;
  qr::Encode(TEXT, symbol);
  std::string png;
  for (auto _ : state) {
    png::WriteQrPng(symbol.modules, symbol.size, png);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(png.size());
}

void BM_EntryLibdeflate5(benchmark::State& state) {
  const std::string png = imageBytes();
  deflate_codec::WholeDeflate c(5);
  std::string out;
  for (auto _ : state) benchmark::DoNotOptimize(c.Compress(png.data(), png.size(), out));
  state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_EntryZlib5(benchmark::State& state) {
  const std::string png = imageBytes();
  std::string out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(deflate_codec::DeflateAll(5, png.data(), png.size(), out));
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_Crc32(benchmark::State& state) {
  const std::string png = imageBytes();
  for (auto _ : state) benchmark::DoNotOptimize(deflate_codec::Crc32(0, png.data(), png.size()));
}

}  // namespace

BENCHMARK(BM_Symbol);
BENCHMARK(BM_Png);
BENCHMARK(BM_EntryLibdeflate5);
BENCHMARK(BM_EntryZlib5);
BENCHMARK(BM_Crc32);

BENCHMARK_MAIN();
