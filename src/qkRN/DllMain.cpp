// The loader's notifications: start-up on process attach, the detach handler
// on process detach (on FreeLibrary; at process termination, nothing).
// Thread attach and detach log nothing; a thread that ends takes its call
// status with it.
#include <windows.h>

#include "platform/win32_platform.h"
#include "qkRN/CallStatus.h"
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
      case DLL_THREAD_DETACH:
        qk::DetachHandler(3);
        qk::ThreadEnds();
        break;
      default:
        qk::DetachHandler(2);
        break;
    }
  } catch (...) {
    // Logging never stops the library from loading or unloading.
  }
  return TRUE;
}
