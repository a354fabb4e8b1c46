#pragma once

// Memory that runs out on demand, for the tests that check what code does
// when an allocation fails. Linking tests/support/failing_new.cpp into a test
// program replaces the global operator new and delete with plain malloc and
// free, except that an armed thread's allocation fails with std::bad_alloc.

namespace test_support {

// Arms this thread: the allocation after n more (n >= 0) fails, once.
void FailAllocationAfter(long n);

// Disarms this thread; true when the armed allocation failed.
bool DisarmAllocationFailure();

}  // namespace test_support
