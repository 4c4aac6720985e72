/*
 * Routes the replaced operator new forms through three allocators, each of which asks Fails before
 * it touches malloc or posix_memalign. Fails works on thread-local state set by ArmAllocFault, so
 * one thread's armed fault leaves the others alone and needs no lock. A test arms, runs the code
 * under test, disarms, and then reads the results, which stay until the next arming. The delete
 * forms all end in free, whichever allocator supplied the block.
 */
#include "alloc_fault.h"

#include <cstdlib>
#include <new>

namespace qk::test {

namespace {
thread_local bool t_armed = false;
thread_local long t_failAt = 0;
thread_local long t_count = 0;
thread_local int t_paused = 0;
thread_local bool t_fired = false;
thread_local unsigned long long t_bytes = 0;

// True when this allocation is the one to fail.
bool Fails(std::size_t n) {
  // Leaves before counting, so paused allocations don't shift which one is the n-th.
  if (!t_armed || t_paused > 0) return false;
  ++t_count;
  t_bytes += n;
  // Equality makes the fault fire once per arming: with n = 3 the third allocation fails and the
  // fourth succeeds. The failed one is included in both the count and the bytes.
  if (t_failAt > 0 && t_count == t_failAt) {
    t_fired = true;
    return true;
  }
  return false;
}
}  // namespace

void ArmAllocFault(long n) {
  t_count = 0;
  t_failAt = n;
  t_fired = false;
  t_bytes = 0;
  t_armed = true;
}
long DisarmAllocFault() {
  t_armed = false;
  return t_count;
}
bool AllocFaultFired() { return t_fired; }
unsigned long long AllocatedBytes() { return t_bytes; }
// A depth rather than a flag, so pauses can nest. It is per thread, so a pause must end on the
// thread that began it.
AllocPause::AllocPause() { ++t_paused; }
AllocPause::~AllocPause() { --t_paused; }

}  // namespace qk::test

namespace {
void* Allocate(std::size_t n) {
  if (qk::test::Fails(n)) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhaustion; asking for one byte avoids that.
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* AllocateNoThrow(std::size_t n) noexcept {
  if (qk::test::Fails(n)) return nullptr;
  return std::malloc(n ? n : 1);
}
void* AllocateAligned(std::size_t n, std::align_val_t a) {
  if (qk::test::Fails(n)) throw std::bad_alloc();
  std::size_t align = static_cast<std::size_t>(a);
  // posix_memalign demands a power of two that is a multiple of the pointer size, so smaller
  // alignments are raised to it.
  if (align < sizeof(void*)) align = sizeof(void*);
  void* p = nullptr;
  if (posix_memalign(&p, align, n ? n : 1) != 0) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
// The catch turns both a planted fault and real exhaustion into null, since an exception leaving a
// noexcept function would terminate the program.
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, a);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, a);
  } catch (...) {
    return nullptr;
  }
}
// free takes blocks from malloc and posix_memalign alike and ignores null, so size and alignment
// arguments go unused in the forms below.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
