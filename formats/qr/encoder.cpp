#include "formats/qr/qr.hpp"

#include "formats/qr/codewords.hpp"
#include "formats/qr/segment.hpp"
#include "formats/qr/symbol_plan.hpp"
#include "formats/qr/tables.hpp"

#include <cassert>

namespace qr {

bool Encode(std::string_view text, Symbol& out) {
  // Mode and version: the first mode every byte passes, the smallest version
  // whose level-L data capacity holds the segment. No version holds more
  // than MAX_TEXT_CHARS characters, whatever the mode.
  if (text.size() > MAX_TEXT_CHARS) return false;
  const Mode mode = ChooseMode(text);
  const int version = ChooseVersion(mode, text.size());
  if (version == 0) return false;
  assert(version >= 1 && version <= MAX_VERSION);

  // Data codewords (segment, terminator, padding), then the error-correction
  // blocks interleaved with them. Both buffers live on this call's stack.
  uint8_t data[MAX_DATA_CODEWORDS];
  WriteDataCodewords(text, mode, version, data);
  uint8_t codewords[MAX_TOTAL_CODEWORDS];
  InterleaveWithEc(data, version, codewords);

  // The version's fixed modules with the codeword bits placed over them.
  const SymbolPlan& plan = PlanFor(version);
  out.version = version;
  out.size = plan.size;
  assert(plan.size == 4 * version + 17);
  PlaceCodewords(plan, codewords, out.modules);
  assert(out.modules[(plan.size - 8) * plan.size + 8] == 1);  // the dark module
  return true;
}

}  // namespace qr
