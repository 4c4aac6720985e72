// The host's logging library, bound at load time: without qkWrtLog.dll the
// library does not load.
#include "platform/win32_platform.h"

extern "C" __declspec(dllimport) void* __stdcall GetWrtLogFuncPointer(const char* logPath);

namespace qk::platform {

WriteRoutine HostWriteRoutine(const char* logPath) {
  return reinterpret_cast<WriteRoutine>(GetWrtLogFuncPointer(logPath));
}

}  // namespace qk::platform
