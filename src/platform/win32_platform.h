// The platform as the system gives it: each call forwards to the Win32 API.
#pragma once

#include "platform/platform.h"

namespace qk::platform {

// The one Win32 platform object of the process.
Platform& Win32();

// The host's logging library's answer for a log file. The library binds it
// at load time (win32_hostlog.cpp); a program that uses this platform
// without the logging library supplies its own.
WriteRoutine HostWriteRoutine(const char* logPath);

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
