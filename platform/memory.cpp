#include "platform/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void GiveLargeBlocksBack() {
#if defined(__GLIBC__)
  // A threshold that is set stays where it is set (and the heap's free top
  // is given back past the default 128 KiB, no longer past twice the
  // threshold).
  (void)mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_NBYTES);
#endif
}
