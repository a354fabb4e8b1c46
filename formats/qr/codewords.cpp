#include "formats/qr/codewords.hpp"

#include "formats/qr/qr.hpp"
#include "formats/qr/reed_solomon.hpp"
#include "formats/qr/tables.hpp"

#include <cassert>
#include <cstring>

namespace qr {

void InterleaveWithEc(const uint8_t* data, int version, uint8_t* out) {
  assert(version >= 1 && version <= MAX_VERSION);
  const VersionRow& row = VERSION_ROWS[version];
  const int blocks = BlockCount(version);
  const int shortBlocks = row.shortBlocks;
  const int shortData = row.shortData;
  const int ecLen = row.ecPerBlock;

  // One block (versions 1 to 5): nothing to interleave.
  if (blocks == 1) {
    std::memcpy(out, data, static_cast<size_t>(shortData));
    ReedSolomon(data, shortData, ecLen, out + shortData);
    assert(shortData + ecLen == row.totalCodewords);
    return;
  }

  // Data codewords: block b starts at b * shortData plus one for every long
  // block before it; the long blocks come last. Column i of the short blocks
  // is complete for i < shortData; column shortData has only long blocks.
  int k = 0;
  for (int i = 0; i < shortData; ++i) {
    const uint8_t* column = data + i;
    for (int b = 0; b < shortBlocks; ++b) out[k++] = column[b * shortData];
    const uint8_t* longColumn = column + shortBlocks * shortData;
    for (int b = 0; b < blocks - shortBlocks; ++b) out[k++] = longColumn[b * (shortData + 1)];
  }
  const uint8_t* lastColumn = data + shortBlocks * shortData + shortData;
  for (int b = 0; b < blocks - shortBlocks; ++b) out[k++] = lastColumn[b * (shortData + 1)];
  assert(k == DataCodewords(version));

  // Error-correction codewords, computed per block and written interleaved.
  uint8_t ec[MAX_EC_CODEWORDS];
  const uint8_t* block = data;
  for (int b = 0; b < blocks; ++b) {
    const int len = b < shortBlocks ? shortData : shortData + 1;
    ReedSolomon(block, len, ecLen, ec);
    for (int i = 0; i < ecLen; ++i) out[k + i * blocks + b] = ec[i];
    block += len;
  }
  assert(block == data + DataCodewords(version));
  assert(k + blocks * ecLen == row.totalCodewords);
}

}  // namespace qr
