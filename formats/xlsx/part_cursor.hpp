#pragma once

// Progress through an XML part that is produced piece by piece, so that a
// large part can be compressed as it is made instead of being held whole.

#include <cstdint>

namespace xlsx {

struct PartCursor {
  bool started = false;  // the head has been written
  uint64_t next = 0;     // next row or text to write
  bool done = false;     // the tail has been written: the part is complete
};

}  // namespace xlsx
