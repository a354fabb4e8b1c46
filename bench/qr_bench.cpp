// qr::Encode beside Nayuki's qrcodegen (level L, one segment, versions 1..40,
// mask 0, no boost) on the same texts. Each iteration encodes one whole
// symbol, segment construction included; items/s is symbols per second.
//
//   qr_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "formats/qr/qr.hpp"

#include <benchmark/benchmark.h>
#include <qrcodegen.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// The texts: a prefix and a 9-digit code (alphanumeric, version 1), 30
// small letters (byte mode, version 2), 500 bytes of letters and digits
// (byte mode, version 15).
std::string sampleText(int which) {
  switch (which) {
    case 0: return "P-123456789";
    case 1: return "abcdefghijklmnopqrstuvwxyzabcd";
    default: {
      std::string text;
      for (int i = 0; i < 500; ++i) text += "abcdefghijklmnopqrstuvwxyz0123456789"[(i * 7) % 36];
      return text;
    }
  }
}

void label(benchmark::State& state, const std::string& text, int version) {
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(text.size()) + " bytes, version " + std::to_string(version));
}

void BM_Ours(benchmark::State& state) {
  const std::string text = sampleText(static_cast<int>(state.range(0)));
  auto symbol = std::make_unique<qr::Symbol>();
  for (auto _ : state) {
    const bool ok = qr::Encode(text, *symbol);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(symbol->modules[0]);
    benchmark::ClobberMemory();
  }
  label(state, text, symbol->version);
}

QrSegment referenceSegment(const std::string& text) {
  if (QrSegment::isNumeric(text.c_str())) return QrSegment::makeNumeric(text.c_str());
  if (QrSegment::isAlphanumeric(text.c_str())) return QrSegment::makeAlphanumeric(text.c_str());
  return QrSegment::makeBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

void BM_Qrcodegen(benchmark::State& state) {
  const std::string text = sampleText(static_cast<int>(state.range(0)));
  int version = 0;
  for (auto _ : state) {
    const QrCode code = QrCode::encodeSegments({referenceSegment(text)}, QrCode::Ecc::LOW, 1, 40, 0, false);
    version = code.getVersion();
    benchmark::DoNotOptimize(version);
  }
  label(state, text, version);
}

BENCHMARK(BM_Ours)->DenseRange(0, 2);
BENCHMARK(BM_Ours)->Arg(0)->Threads(2)->UseRealTime();  // shared tables, no locks: should scale
BENCHMARK(BM_Qrcodegen)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
