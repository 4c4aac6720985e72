/* Imports GetTickCount64, which Windows XP lacks (the headers guard it). */
#define _WIN32_WINNT 0x0600
#include <windows.h>

__declspec(dllexport) ULONGLONG Ticks(void) { return GetTickCount64(); }
