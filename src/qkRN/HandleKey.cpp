#include "qkRN/HandleKey.h"

#include <atomic>
#include <new>
#include <string>

#include "platform/SystemLock.h"
#include "platform/handles.h"
#include "qkRN/RegText.h"
#include "qkRN/TextToInt.h"
#include "uGlobal/uGlobal.h"

namespace qk {

namespace {

struct KeptKey {
  platform::SystemLock lock;
  platform::Handle key = 0;  // under lock; 0 = none open
};

// Made at library start, freed on FreeLibrary; left as it is at process
// termination (another thread, stopped by the system, may hold its lock).
std::atomic<KeptKey*> g_kept{nullptr};

long OpenHandleKey(platform::Handle* key) {
  return platform::Current().OpenKey(platform::RegRoot::CurrentUser, kHandleKey,
                                     platform::kKeyAllAccess, key);
}

// The value through an open key; *error (when given) as ReadRegText leaves it.
uint32_t ValueThrough(platform::Handle key, const char* name, long* error) {
  std::string text;
  if (ReadRegText(key, name, &text, kHandleFirstRead, error) != RegText::Ok) return 0;
  return static_cast<uint32_t>(TextToInt32Or0(text));
}

}  // namespace

uint32_t ReadHandleValue(const char* name) {
  KeptKey* kept = g_kept.load(std::memory_order_acquire);
  if (kept == nullptr) {
    // Not started, or unloading: a key of this lookup's own.
    platform::UniqueRegKey key;
    if (OpenHandleKey(key.put()) != platform::kErrorSuccess) return 0;
    return ValueThrough(key.get(), name, nullptr);
  }
  platform::Platform& p = platform::Current();
  platform::SystemLockGuard guard(kept->lock);
  // A second pass only for a key deleted since it was opened.
  for (int pass = 0; pass < 2; ++pass) {
    if (kept->key == 0) {
      platform::Handle opened = 0;
      // Not there yet (or gone): looked for again at the next lookup.
      if (OpenHandleKey(&opened) != platform::kErrorSuccess) return 0;
      kept->key = opened;
    }
    long error = 0;
    const uint32_t value = ValueThrough(kept->key, name, &error);
    if (error != platform::kErrorKeyDeleted) return value;
    // The host deleted the key, perhaps to make it anew: this handle stays
    // on the deleted one.
    const platform::Handle stale = kept->key;
    kept->key = 0;
    p.CloseKey(stale);
  }
  return 0;
}

void KeepHandleKey() {
  if (g_kept.load() == nullptr) g_kept.store(new (std::nothrow) KeptKey);
}

void CloseHandleKey() {
  KeptKey* kept = g_kept.exchange(nullptr);
  if (kept == nullptr) return;
  {
    platform::SystemLockGuard guard(kept->lock);
    if (kept->key != 0) {
      const platform::Handle key = kept->key;
      kept->key = 0;
      platform::Current().CloseKey(key);
    }
  }
  delete kept;
}

platform::Handle KeptHandleKey() {
  KeptKey* kept = g_kept.load();
  if (kept == nullptr) return 0;
  platform::SystemLockGuard guard(kept->lock);
  return kept->key;
}

}  // namespace qk
