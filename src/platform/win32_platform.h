// The platform as the system gives it: each call forwards to the Win32 API.
#pragma once

#include "platform/platform.h"

namespace qk::platform {

// The one Win32 platform object of the process.
Platform& Win32();

#if defined(QK_DIAGNOSTICS)
// Registry keys and files opened through this layer and not yet closed
// (the test-only build of the library counts them).
struct OpenCounts {
  long keys;
  long files;
};
OpenCounts DiagnosticOpenCounts();
#endif

}  // namespace qk::platform
