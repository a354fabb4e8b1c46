#include "tests/support/failing_new.hpp"

#include <cstdlib>
#include <new>

// Kept apart from the tests that use it, so that the compiler does not see
// the free() behind the delete of what a new-expression made.

namespace {

constexpr long FIRED = -2;
thread_local long allocationsBeforeFailure = -1;  // -1: nothing armed

}  // namespace

namespace test_support {

void FailAllocationAfter(long n) { allocationsBeforeFailure = n < 0 ? -1 : n; }

bool DisarmAllocationFailure() {
  const bool fired = allocationsBeforeFailure == FIRED;
  allocationsBeforeFailure = -1;
  return fired;
}

}  // namespace test_support

void* operator new(std::size_t n) {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = FIRED;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }

void operator delete(void* p, std::size_t) noexcept { std::free(p); }
