/*
 * Constructs the system's lock by placement new in the bytes of storage_, and reaches that object
 * again through Get for entering, leaving and the final teardown.
 */
#include "platform/SystemLock.h"

#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#endif

namespace qk::platform {

#if defined(_WIN32)
using Native = CRITICAL_SECTION;
#else
using Native = std::recursive_mutex;
#endif

namespace {
Native& Get(unsigned char* storage) { return *std::launder(reinterpret_cast<Native*>(storage)); }
}  // namespace

SystemLock::SystemLock() {
  static_assert(sizeof(Native) <= sizeof storage_, "room for the system's lock");
  static_assert(alignof(Native) <= alignof(std::max_align_t), "alignment of the system's lock");
#if defined(_WIN32)
  ::InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
#else
  new (storage_) std::recursive_mutex;
#endif
}

SystemLock::~SystemLock() {
#if defined(_WIN32)
  ::DeleteCriticalSection(&Get(storage_));
#else
  // Placement new has no matching delete, so the destructor is called by hand; no thread may still
  // hold the lock here.
  Get(storage_).~recursive_mutex();
#endif
}

void SystemLock::Enter() {
#if defined(_WIN32)
  ::EnterCriticalSection(&Get(storage_));
#else
  // Blocks while another thread holds the lock; a thread that enters twice must leave twice.
  Get(storage_).lock();
#endif
}

void SystemLock::Leave() {
#if defined(_WIN32)
  ::LeaveCriticalSection(&Get(storage_));
#else
  Get(storage_).unlock();
#endif
}

}  // namespace qk::platform
