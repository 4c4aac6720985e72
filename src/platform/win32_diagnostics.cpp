// The one export of the test-only build of the library (qkRN_diag.dll,
// compiled with QK_DIAGNOSTICS): how many registry keys and files the
// platform layer holds open right now. The shipped qkRN.dll has no such
// export; this file is not part of it.
#if !defined(QK_DIAGNOSTICS)
#error "win32_diagnostics.cpp belongs to the diagnostics build only"
#endif

#include <cstdint>

#include "platform/win32_platform.h"

extern "C" int32_t __stdcall qkDiagOpenHandles(int32_t* keys, int32_t* files) {
  qk::platform::OpenCounts c = qk::platform::DiagnosticOpenCounts();
  if (keys != nullptr) *keys = static_cast<int32_t>(c.keys);
  if (files != nullptr) *files = static_cast<int32_t>(c.files);
  return 1;
}
