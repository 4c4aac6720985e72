// Allocation faults for the unit tests: this binary replaces the global
// operator new and delete (alloc_fault.cpp) with ones that count the calling
// thread's allocations while armed and throw std::bad_alloc (or return null,
// for the nothrow forms) at the n-th. Memory still comes from malloc, so the
// sanitizers see every block.
#pragma once

#include <cstddef>

namespace qk::test {

// Counts this thread's allocations from now on; the n-th (1-based) fails.
// n = 0 counts without failing.
void ArmAllocFault(long n);
// Stops counting; returns how many allocations were made while armed.
long DisarmAllocFault();
// True once the armed fault has fired.
bool AllocFaultFired();
// Bytes asked for by the allocations counted since the last arming: a bound
// on the most the thread held at once.
unsigned long long AllocatedBytes();

// While one lives, this thread's allocations are neither counted nor failed
// (for code that plays the system, not the library).
class AllocPause {
 public:
  AllocPause();
  ~AllocPause();
  AllocPause(const AllocPause&) = delete;
  AllocPause& operator=(const AllocPause&) = delete;
};

}  // namespace qk::test
