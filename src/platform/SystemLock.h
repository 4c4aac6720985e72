// A re-entrant lock of the system, embedded in its owner: a critical section
// on Windows, a recursive mutex where the native tests run. The owner
// decides when it is made and deleted; at process termination the library
// leaves it alone.
#pragma once

#include <cstddef>

namespace qk::platform {

class SystemLock {
 public:
  SystemLock();
  ~SystemLock();
  SystemLock(const SystemLock&) = delete;
  SystemLock& operator=(const SystemLock&) = delete;

  void Enter();
  void Leave();

 private:
  // Room for a CRITICAL_SECTION (24 bytes in a 32-bit process) or a
  // recursive mutex; checked where the lock is made.
  alignas(alignof(std::max_align_t)) unsigned char storage_[64];
};

// Holds a SystemLock for a scope.
class SystemLockGuard {
 public:
  explicit SystemLockGuard(SystemLock& lock) : lock_(lock) { lock_.Enter(); }
  ~SystemLockGuard() { lock_.Leave(); }
  SystemLockGuard(const SystemLockGuard&) = delete;
  SystemLockGuard& operator=(const SystemLockGuard&) = delete;

 private:
  SystemLock& lock_;
};

}  // namespace qk::platform
