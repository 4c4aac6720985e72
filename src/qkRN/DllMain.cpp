// The loader's notifications: start-up on process attach, the detach handler
// on process detach (on FreeLibrary; at process termination, nothing).
// Thread attach and detach do nothing.
#include <windows.h>

#include "platform/win32_platform.h"
#include "qkRN/Frame.h"
#include "uRecordLog/uRecordLog.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  try {
    switch (reason) {
      case DLL_PROCESS_ATTACH:
        qk::platform::Install(&qk::platform::Win32());
        qk::InitLogUnit();
        qk::LibraryStart();
        break;
      case DLL_PROCESS_DETACH:
        // reserved is null for FreeLibrary, not null when the process ends.
        qk::ProcessDetach(reserved != nullptr);
        break;
      default:
        qk::DetachHandler(reason == DLL_THREAD_ATTACH ? 2 : 3);
        break;
    }
  } catch (...) {
    // Logging never stops the library from loading or unloading.
  }
  return TRUE;
}
