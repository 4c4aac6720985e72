// GetLastCallStatus and the per-thread records behind it.
#include "qkRN/CallStatus.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/SystemLock.h"
#include "platform/platform.h"

namespace qk {

namespace {

// One thread's last call. Records are linked so that unloading the library
// frees those of threads that are still running.
struct ThreadRecord {
  ThreadRecord* prev = nullptr;
  ThreadRecord* next = nullptr;
  bool filled = false;
  int32_t outcome = 0;
  uint32_t result = 0;
  int32_t helperCode = 0;
  uint32_t window = 0;
  uint32_t sendError = 0;
  uint32_t elapsedMs = 0;
  const char* exportName = nullptr;  // a literal of the library's
};

// The slot at index leads a thread to its own record without the lock; the list from head reaches
// the records of all threads, and its links are what the lock guards.
struct Store {
  platform::SystemLock lock;
  uint32_t index = platform::kNoTlsIndex;
  ThreadRecord* head = nullptr;  // under lock
};

// Made at library start, freed on FreeLibrary; left as it is at process
// termination, like the handle key.
std::atomic<Store*> g_store{nullptr};

// Relies on r->prev being null, as it is in a fresh record.
void Link(Store& s, ThreadRecord* r) {
  platform::SystemLockGuard g(s.lock);
  r->next = s.head;
  if (s.head != nullptr) s.head->prev = r;
  s.head = r;
}

void Unlink(Store& s, ThreadRecord* r) {
  platform::SystemLockGuard g(s.lock);
  // A record without a predecessor is the head, so the head moves on instead.
  if (r->prev != nullptr) r->prev->next = r->next;
  else s.head = r->next;
  if (r->next != nullptr) r->next->prev = r->prev;
  r->prev = r->next = nullptr;
}

// The record was built by placement new in a block from AllocBlock, so it is destroyed by hand and
// never with delete. It must be out of the list, and out of a living thread's slot, before this.
void Release(ThreadRecord* r) {
  r->~ThreadRecord();
  platform::Current().FreeBlock(r);
}

// The calling thread's record, made when `make` and it has none yet.
ThreadRecord* RecordOf(Store& s, bool make) {
  platform::Platform& p = platform::Current();
  auto* r = static_cast<ThreadRecord*>(p.TlsGet(s.index));
  if (r != nullptr || !make) return r;
  void* block = p.AllocBlock(sizeof(ThreadRecord));
  if (block == nullptr) return nullptr;
  r = new (block) ThreadRecord;
  Link(s, r);
  // Without the slot the thread could not find its record again and would link a new one at each
  // call, so this one is undone at once.
  if (!p.TlsSet(s.index, r)) {
    Unlink(s, r);
    Release(r);
    return nullptr;
  }
  return r;
}

}  // namespace

CallStart BeginCall() noexcept {
  CallStart start;
  // With no store, kept stays false and EndCall returns at once, even if the store appears during
  // the call.
  if (g_store.load(std::memory_order_acquire) == nullptr) return start;
  start.kept = true;
  start.ms = platform::Current().TickMs();
  return start;
}

void EndCall(const CallStart& start, const char* exportName, const CallNote& note,
             uint32_t result) noexcept {
  if (!start.kept) return;
  Store* s = g_store.load(std::memory_order_acquire);
  if (s == nullptr) return;
  // A start at 0xFFFFFFF0 and an end at 0x10 give 0x20, or 32 ms.
  const uint32_t elapsed = platform::Current().TickMs() - start.ms;  // wraps as the clock does
  ThreadRecord* r = RecordOf(*s, true);
  if (r == nullptr) return;
  // No lock is needed for these fields: only the owning thread writes or reads them.
  r->outcome = static_cast<int32_t>(note.outcome);
  r->result = result;
  r->helperCode = note.helperCode;
  r->window = note.window;
  r->sendError = note.sendError;
  r->elapsedMs = elapsed;
  r->exportName = exportName;
  r->filled = true;
}

void StartCallStatus() noexcept {
  if (g_store.load() != nullptr) return;
  const uint32_t index = platform::Current().TlsAllocIndex();
  if (index == platform::kNoTlsIndex) return;  // no statuses: GetLastCallStatus gives 1
  Store* s = new (std::nothrow) Store;
  if (s == nullptr) {
    platform::Current().TlsFreeIndex(index);
    return;
  }
  // The index is set before the release store publishes the pointer, so a thread that loads it
  // with acquire sees a complete store.
  s->index = index;
  g_store.store(s, std::memory_order_release);
}

void StopCallStatus() noexcept {
  Store* s = g_store.exchange(nullptr);
  if (s == nullptr) return;
  platform::Platform& p = platform::Current();
  {
    // The inner block lets go of the lock before delete destroys the store that contains it.
    platform::SystemLockGuard g(s->lock);
    while (s->head != nullptr) {
      ThreadRecord* r = s->head;
      // The successor is read before Release frees the record that holds it.
      s->head = r->next;
      Release(r);
    }
  }
  p.TlsFreeIndex(s->index);
  delete s;
}

void ThreadEnds() noexcept {
  Store* s = g_store.load(std::memory_order_acquire);
  if (s == nullptr) return;
  // Passing false keeps a thread that made no recorded call from getting a record just as it ends.
  ThreadRecord* r = RecordOf(*s, false);
  if (r == nullptr) return;
  // The slot is cleared first, so it never points at a freed record.
  platform::Current().TlsSet(s->index, nullptr);
  Unlink(*s, r);
  Release(r);
}

}  // namespace qk

extern "C" int32_t QKRN_CALL GetLastCallStatus(QkrnCallStatus* status) {
  // The caller sets size beforehand, and it must match exactly; on -1 nothing is written.
  if (status == nullptr || status->size != sizeof(QkrnCallStatus)) return -1;
  QkrnCallStatus out;
  std::memset(&out, 0, sizeof out);
  out.size = sizeof out;
  int32_t rc = 1;
  qk::Store* s = qk::g_store.load(std::memory_order_acquire);
  // Asking makes no record and changes none, so the same status can be read repeatedly. A thread
  // without one gets 1 and a structure zeroed except for its size.
  const qk::ThreadRecord* r = s != nullptr ? qk::RecordOf(*s, false) : nullptr;
  if (r != nullptr && r->filled) {
    out.outcome = r->outcome;
    out.result = static_cast<int32_t>(r->result);
    out.helperCode = r->helperCode;
    out.window = r->window;
    out.sendError = r->sendError;
    out.elapsedMs = r->elapsedMs;
    // The copy stops one byte short of the zeroed field, so a long name is cut but still ends in a
    // NUL.
    if (r->exportName != nullptr)
      std::strncpy(out.exportName, r->exportName, sizeof out.exportName - 1);
    rc = 0;
  }
  std::memcpy(status, &out, sizeof out);
  return rc;
}
