// The QR reader on arbitrary grids and on damaged symbols: the first byte
// picks the kind. Kind 0: a grid of any version's size filled from the
// input's bits. Otherwise: the symbol of a text from the input, with the
// modules that the following byte pairs name flipped. The reader must never
// crash or read out of bounds; an untouched symbol reads back exactly, and a
// symbol with exactly one module flipped is always refused.

#include <memory>
#include <set>
#include <string>

#include "formats/qr/qr.hpp"
#include "formats/qr/qr_reader.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  static auto symbol = std::make_unique<qr::Symbol>();
  std::string got;
  if (in.Byte() == 0) {
    const int version = 1 + in.Byte() % qr::MAX_VERSION;
    const int side = 4 * version + 17;
    for (int i = 0; i < side * side; ++i) symbol->modules[i] = 0;
    for (int i = 0; i < side * side && static_cast<size_t>(i / 8) < in.size; ++i)
      symbol->modules[i] = (in.data[i / 8] >> (i % 8)) & 1;
    (void)qr::ReadSymbol(symbol->modules, side, got);
    return 0;
  }
  const std::string text(in.Piece());
  if (!qr::Encode(text, *symbol)) return 0;
  std::set<int> flipped;
  while (in.size >= 2) {
    const int at = (in.Byte() | in.Byte() << 8) % (symbol->size * symbol->size);
    if (!flipped.insert(at).second) flipped.erase(at);
  }
  for (int at : flipped) symbol->modules[at] ^= 1;
  Error e = qr::ReadSymbol(symbol->modules, symbol->size, got);
  if (flipped.empty()) FUZZ_CHECK(!e && got == text, "a clean symbol does not read back: %s", e.Text().c_str());
  if (flipped.size() == 1) FUZZ_CHECK(e, "a symbol with one module flipped reads as %zu bytes", got.size());
  return 0;
}
