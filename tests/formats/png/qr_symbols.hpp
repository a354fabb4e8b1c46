#pragma once

// Symbols made by Nayuki's qrcodegen (level L, one segment in the first mode
// that fits all bytes, mask 0, no raised level), for tests that compare with
// other readers and writers.

#include "tests/formats/png/png_test_util.hpp"

#include <qrcodegen.hpp>

#include <string>
#include <vector>

namespace png_test {

inline Grid ReferenceSymbol(const std::string& text) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  auto all = [&](const char* set) { return text.find_first_not_of(set) == std::string::npos; };
  // qrcodegen's own mode tests stop at a NUL byte; these look at every byte.
  const bool numeric = all("0123456789");
  const bool alphanumeric = all("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:");
  const QrSegment segment = numeric        ? QrSegment::makeNumeric(text.c_str())
                            : alphanumeric ? QrSegment::makeAlphanumeric(text.c_str())
                                           : QrSegment::makeBytes(std::vector<uint8_t>(text.begin(), text.end()));
  const QrCode code = QrCode::encodeSegments({segment}, QrCode::Ecc::LOW, 1, 40, 0, false);
  Grid g{code.getSize(), {}};
  for (int y = 0; y < g.size; ++y)
    for (int x = 0; x < g.size; ++x) g.modules.push_back(code.getModule(x, y) ? 1 : 0);
  return g;
}

// n printable bytes, the same for the same seed.
inline std::string PrintableText(size_t n, uint32_t seed) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>('!' + (seed >> 16) % 94);
  }
  return text;
}

}  // namespace png_test
