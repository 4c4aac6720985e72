/* A DLL that keeps every rule: the reference the planted faults differ from. */
#include <windows.h>

__declspec(dllexport) DWORD Ticks(void) { return GetTickCount(); }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)module; (void)reason; (void)reserved;
  return TRUE;
}
