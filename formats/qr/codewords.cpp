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
  const int short_blocks = row.short_blocks;
  const int short_data = row.short_data;
  const int ec_len = row.ec_per_block;

  // One block (versions 1 to 5): nothing to interleave.
  if (blocks == 1) {
    std::memcpy(out, data, static_cast<size_t>(short_data));
    ReedSolomon(data, short_data, ec_len, out + short_data);
    assert(short_data + ec_len == row.total_codewords);
    return;
  }

  // Data codewords: block b starts at b * short_data plus one for every long
  // block before it; the long blocks come last. Column i of the short blocks
  // is complete for i < short_data; column short_data has only long blocks.
  int k = 0;
  for (int i = 0; i < short_data; ++i) {
    const uint8_t* column = data + i;
    for (int b = 0; b < short_blocks; ++b) out[k++] = column[b * short_data];
    const uint8_t* long_column = column + short_blocks * short_data;
    for (int b = 0; b < blocks - short_blocks; ++b) out[k++] = long_column[b * (short_data + 1)];
  }
  const uint8_t* last_column = data + short_blocks * short_data + short_data;
  for (int b = 0; b < blocks - short_blocks; ++b) out[k++] = last_column[b * (short_data + 1)];
  assert(k == DataCodewords(version));

  // Error-correction codewords, computed per block and written interleaved.
  uint8_t ec[MAX_EC_CODEWORDS];
  const uint8_t* block = data;
  for (int b = 0; b < blocks; ++b) {
    const int len = b < short_blocks ? short_data : short_data + 1;
    ReedSolomon(block, len, ec_len, ec);
    for (int i = 0; i < ec_len; ++i) out[k + i * blocks + b] = ec[i];
    block += len;
  }
  assert(block == data + DataCodewords(version));
  assert(k + blocks * ec_len == row.total_codewords);
}

}  // namespace qr
