// The caller tool uses the library's Win32 platform for its diagnostics but
// writes no log line and must run when the host's logging library is
// missing, so it does not bind qkWrtLog.dll.
#include "platform/win32_platform.h"

namespace qk::platform {

WriteRoutine HostWriteRoutine(const char*) { return nullptr; }

}  // namespace qk::platform
