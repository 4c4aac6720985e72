// The host's handle key (HKCU Software\Brivane\qkrn), kept open between
// lookups: a lookup of a published window handle is then one registry query.
// The key may not exist when the library loads (it is opened at the first
// lookup that finds it), and the host may delete it and make it anew (a query
// through the old handle then fails with ERROR_KEY_DELETED: the handle is
// closed and the key opened once more). One lock covers the handle, so that
// no thread queries through a handle another thread is closing.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace qk {

// The value `name` of the handle key converted by the text-to-handle rule;
// 0 when the key cannot be opened, the value is missing, empty, of another
// type, cannot be read or does not convert.
uint32_t ReadHandleValue(const char* name);

// Library start: from here on the key is kept between lookups. Before it,
// and after CloseHandleKey, each lookup opens and closes a key of its own.
void KeepHandleKey();
// Detach on FreeLibrary: closes the kept key (waiting for a lookup that
// holds it) and ends the keeping. Never called at process termination.
void CloseHandleKey();

// The kept handle, 0 when none is open (for tests).
platform::Handle KeptHandleKey();

}  // namespace qk
